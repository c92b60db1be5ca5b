// Plays Stream Deck for the plug-in: a WebSocket server on a port the system
// picks, the plug-in started as Stream Deck starts it (in its own folder,
// `-port P -pluginUUID U -registerEvent registerPlugin -info {...}`), and the
// messages of Stream Deck's wire protocol both ways.
import { spawn } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import { WebSocketServer } from "ws";

import { Arrivals } from "./arrivals.mjs";

export const REGISTER_EVENT = "registerPlugin";
export const DEVICE_ID = "7C3B2A190F8E6D5C4B3A29180F7E6D5C";

/**
 * The UUID Stream Deck knows the action of a program's action name by (the
 * manifest's, in the store's form): "skip_alert" is
 * "com.quenfall.tarnwick.skip-alert".
 */
export function deckAction(name) {
    return `com.quenfall.tarnwick.${name.replaceAll("_", "-")}`;
}

// What Stream Deck 6.9 on Windows passes as -info.
export function registrationInfo() {
    return {
        application: {
            font: "Segoe UI",
            language: "en",
            platform: "windows",
            platformVersion: "10.0.22631",
            version: "6.9.1.21376",
        },
        colors: {
            buttonMouseOverBackgroundColor: "#464646FF",
            buttonPressedBackgroundColor: "#303030FF",
            buttonPressedBorderColor: "#646464FF",
            buttonPressedTextColor: "#969696FF",
            highlightColor: "#0078FFFF",
        },
        devicePixelRatio: 1,
        devices: [{ id: DEVICE_ID, name: "Stream Deck MK.2", size: { columns: 5, rows: 3 }, type: 0 }],
        plugin: { uuid: "com.quenfall.tarnwick", version: "2.2.0.0" },
    };
}

export class FakeStreamDeck {
    #received = new Arrivals("the plug-in");
    /** What the plug-in wrote to its standard streams. */
    output = "";
    pluginUUID;
    port;
    #server;
    #socket;
    #child;
    #exited = false;

    /**
     * Starts the server and the plug-in found in pluginDir (bin/plugin.js),
     * with env added to this process's environment.
     */
    static async start({ pluginDir, env = {}, pluginUUID = "4F1A1C2B9E8D7F60A1B2C3D4E5F60718" }) {
        const deck = new FakeStreamDeck();
        deck.pluginUUID = pluginUUID;
        deck.#server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
        await once(deck.#server, "listening");
        deck.port = String(deck.#server.address().port);
        deck.#server.on("connection", (socket) => {
            deck.#socket = socket;
            socket.on("message", (data) => deck.#received.push(JSON.parse(data.toString())));
        });
        deck.#child = spawn(
            process.execPath,
            [
                path.join(pluginDir, "bin", "plugin.js"),
                "-port", deck.port,
                "-pluginUUID", pluginUUID,
                "-registerEvent", REGISTER_EVENT,
                "-info", JSON.stringify(registrationInfo()),
            ],
            { cwd: pluginDir, env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] },
        );
        for (const stream of [deck.#child.stdout, deck.#child.stderr])
            stream.on("data", (chunk) => (deck.output += chunk.toString()));
        deck.#child.on("exit", () => (deck.#exited = true));
        return deck;
    }

    /** Whether the plug-in's process still runs. */
    get running() {
        return !this.#exited && this.#child.exitCode === null && this.#child.signalCode === null;
    }

    /** Messages the plug-in sent, parsed, in order (the registration first). */
    get messages() {
        return this.#received.items;
    }

    /** The first message from the plug-in that matches, waiting up to timeoutMs for it. */
    waitFor(match, timeoutMs = 10_000, what = "message") {
        return this.#received.waitFor(match, { timeoutMs, what, detail: () => `; it said:\n${this.output}` });
    }

    /** Waits until check() gives a value, tried now and after each message. */
    until(check, what, timeoutMs = 10_000) {
        return this.#received.until(check, { timeoutMs, what, detail: () => `; it said:\n${this.output}` });
    }

    send(message) {
        this.#socket.send(JSON.stringify(message));
    }

    /** A key of action at context appears; no coordinates means inside a multi-action. */
    willAppear({ action, context, coordinates, settings = {} }) {
        this.send({ action, context, device: DEVICE_ID, event: "willAppear", payload: keyPayload(coordinates, settings, { controller: "Keypad" }, false) });
    }

    keyDown({ action, context, coordinates, settings = {} }) {
        this.send({ action, context, device: DEVICE_ID, event: "keyDown", payload: keyPayload(coordinates, settings, {}, true) });
    }

    keyUp({ action, context, coordinates, settings = {} }) {
        this.send({ action, context, device: DEVICE_ID, event: "keyUp", payload: keyPayload(coordinates, settings, {}, true) });
    }

    async stop() {
        if (this.running) {
            this.#child.kill("SIGTERM");
            await once(this.#child, "exit");
        }
        for (const client of this.#server.clients) client.terminate();
        await new Promise((resolve) => this.#server.close(resolve));
    }

}

// Stream Deck's key payloads: a key on the device has its coordinates; one
// inside a multi-action has none, says so, and its presses carry the state
// the user chose for it.
function keyPayload(coordinates, settings, extra, gesture) {
    if (coordinates !== undefined) return { ...extra, coordinates, isInMultiAction: false, settings, state: 0 };
    return { ...extra, isInMultiAction: true, settings, state: 0, ...(gesture ? { userDesiredState: 0 } : {}) };
}
