// The Stream Deck plug-in of Tarnwick. Stream Deck starts it with its own
// Node.js; it hands every key press of the seven actions to the program's
// local endpoint on 127.0.0.1:6969, which passes it to the page.
import streamDeck from "@elgato/streamdeck";

import { Announcer } from "./announcer.js";
import { ProgramEndpoint, programPort } from "./endpoint.js";
import { ACTIONS, ForwardedAction, KeyPressForwarder } from "./keys.js";
import { readRegistration } from "./registration.js";

const log = streamDeck.logger;
// Nothing the plug-in does may end it: Stream Deck would show the plug-in as
// broken until it is restarted.
process.on("unhandledRejection", (reason) => log.error("Unhandled rejection", reason));

const endpoint = new ProgramEndpoint(programPort(process.env));
const forwarder = new KeyPressForwarder(endpoint, log);
for (const ids of ACTIONS) streamDeck.actions.registerAction(new ForwardedAction(ids, forwarder));

await streamDeck.connect();

const registration = readRegistration(process.argv);
if (registration === undefined) {
    log.error("Stream Deck gave no -port or -pluginUUID; the plug-in cannot announce itself to Tarnwick");
} else {
    void new Announcer(endpoint, { port: registration.port, plugin_id: registration.pluginUUID }, log).run();
}
