// The plug-in's requests as the program reads them, against a stand-in for
// the program's endpoint: the announcement, the key action documents, what
// is not sent, the alert on a press that did not land, and the announcement
// again when the program comes back.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, beforeEach, test } from "node:test";

import { FakeStreamDeck, DEVICE_ID, deckAction } from "./support/fake-stream-deck.mjs";
import { installPluginCopy, tempDir } from "./support/desktop.mjs";
import { StandIn } from "./support/stand-in.mjs";

const PREFIX = "com.quenfall.tarnwick.";
const SEVEN = ["mute_alerts", "unmute_alerts", "toggle_alerts", "skip_alert", "pause_alerts", "resume_alerts", "increment_counter"];

const dirs = [];
let standIn;
let deck;
let pluginDir;

beforeEach(async () => {
    standIn = await StandIn.start();
    const dir = tempDir("wire");
    dirs.push(dir);
    pluginDir = installPluginCopy(path.join(dir, "Plugins"));
    deck = await FakeStreamDeck.start({ pluginDir, env: { TARNWICK_PLUGIN_TEST_PORT: String(standIn.port) } });
});

afterEach(async () => {
    await deck?.stop();
    await standIn?.close().catch(() => {});
});

after(() => {
    for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
});

function keyDocument(action, context, { column = 0, row = 0, multi = false, settings = {} } = {}) {
    return {
        action,
        context,
        device: DEVICE_ID,
        event: "keyDown",
        payload: { coordinates: { column, row }, isInMultiAction: multi, settings },
    };
}

test("registers, announces itself and forwards each key press as the program reads it", async () => {
    const registration = await deck.waitFor((m) => m.event === "registerPlugin", 10_000, "registration");
    assert.deepEqual(registration, { event: "registerPlugin", uuid: deck.pluginUUID });

    const [connect] = await standIn.waitForCount("/streamdeck/connect", 1);
    assert.equal(connect.method, "POST");
    assert.equal(connect.headers["content-type"], "application/json");
    assert.deepEqual(JSON.parse(connect.body), { port: deck.port, plugin_id: deck.pluginUUID });

    // The seven actions on the top row, each with settings of its own.
    SEVEN.forEach((name, column) =>
        deck.willAppear({ action: deckAction(name), context: `key-${name}`, coordinates: { column, row: 0 }, settings: { n: column } }),
    );
    deck.willAppear({ action: deckAction("skip_alert"), context: "in-multi", coordinates: undefined });
    deck.willAppear({ action: deckAction("reboot"), context: "unknown", coordinates: { column: 4, row: 2 } });

    const expected = [];
    for (const [column, name] of SEVEN.entries()) {
        deck.keyDown({ action: deckAction(name), context: `key-${name}`, coordinates: { column, row: 0 }, settings: { n: column } });
        expected.push(keyDocument(PREFIX + name, `key-${name}`, { column, settings: { n: column } }));
        // One after another at a quick finger's pace, each reusing the last one's connection.
        await standIn.waitForCount("/streamdeck/events", expected.length);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // Released keys and actions of no one here send nothing; inside a
    // multi-action the key has no position and the top-left stands in.
    deck.keyUp({ action: deckAction("mute_alerts"), context: "key-mute_alerts", coordinates: { column: 0, row: 0 } });
    deck.keyDown({ action: deckAction("reboot"), context: "unknown", coordinates: { column: 4, row: 2 } });
    deck.keyUp({ action: deckAction("reboot"), context: "unknown", coordinates: { column: 4, row: 2 } });
    deck.keyDown({ action: deckAction("skip_alert"), context: "in-multi", coordinates: undefined });
    expected.push(keyDocument(PREFIX + "skip_alert", "in-multi", { multi: true }));
    deck.keyUp({ action: deckAction("skip_alert"), context: "in-multi", coordinates: undefined });
    deck.keyDown({ action: deckAction("increment_counter"), context: "key-increment_counter", coordinates: { column: 6, row: 0 }, settings: { n: 6 } });
    expected.push(keyDocument(PREFIX + "increment_counter", "key-increment_counter", { column: 6, settings: { n: 6 } }));

    const events = await standIn.waitForCount("/streamdeck/events", expected.length);
    assert.deepEqual(events.map((r) => JSON.parse(r.body)), expected);
    for (const request of events) {
        assert.equal(request.method, "POST");
        assert.equal(request.headers["content-type"], "application/json");
    }
    // Kept alive: one press after another goes over one connection.
    assert.equal(new Set(events.slice(0, SEVEN.length).map((r) => r.connection)).size, 1, "presses opened new connections");
    assert.equal(deck.messages.filter((m) => m.event === "showAlert").length, 0);
});

test("a press the program does not take shows the key's alert and is not sent again", async () => {
    await standIn.waitForCount("/streamdeck/connect", 1);
    deck.willAppear({ action: deckAction("skip_alert"), context: "skip", coordinates: { column: 1, row: 1 } });

    standIn.answers["/streamdeck/events"] = [500, '{"error":"Failed to get app handle"}'];
    deck.keyDown({ action: deckAction("skip_alert"), context: "skip", coordinates: { column: 1, row: 1 } });
    assert.deepEqual(await deck.waitFor((m) => m.event === "showAlert", 10_000, "showAlert"), { event: "showAlert", context: "skip" });

    standIn.answers["/streamdeck/events"] = [200, '{"status":"OK"}'];
    deck.keyDown({ action: deckAction("skip_alert"), context: "skip", coordinates: { column: 1, row: 1 } });
    await standIn.waitForCount("/streamdeck/events", 2);
    // Give a wrongly queued press time to show itself.
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    assert.equal(standIn.of("/streamdeck/events").length, 2);
    assert.equal(deck.messages.filter((m) => m.event === "showAlert").length, 1);
    assert.ok(deck.running, "the plug-in ended");
    // The log line is beside the plug-in's folder, which the program rebuilds at every start.
    const log = fs.readFileSync(path.join(pluginDir, "..", "com.quenfall.tarnwick.logs", "com.quenfall.tarnwick.0.log"), "utf8");
    assert.match(log, /ERROR .*Key press com\.quenfall\.tarnwick\.skip_alert did not reach Tarnwick: answered 500/);
    assert.equal(fs.existsSync(path.join(pluginDir, "logs")), false);
});

test("presses made together reach the program one after another, in order, or not at all", async () => {
    await standIn.waitForCount("/streamdeck/connect", 1);
    // A multi-action of three: Stream Deck sends their keyDowns all at once.
    const three = ["pause_alerts", "skip_alert", "resume_alerts"];
    for (const name of three) deck.willAppear({ action: deckAction(name), context: `multi-${name}`, coordinates: undefined });
    standIn.answerDelays = [150, 150, 0];
    for (const name of three) deck.keyDown({ action: deckAction(name), context: `multi-${name}`, coordinates: undefined });
    const events = await standIn.waitForCount("/streamdeck/events", 3);
    assert.deepEqual(events.map((r) => JSON.parse(r.body).action), three.map((name) => PREFIX + name));
    // Each went only once the one before it was answered.
    for (let i = 1; i < 3; i++) assert.ok(events[i].at - events[i - 1].at >= 140, `press ${i} did not wait for the answer before it`);

    // Behind a press the program takes too long to answer, the next one is
    // dropped with its key's alert rather than sent late.
    standIn.answerDelays = [1_500];
    deck.keyDown({ action: deckAction("pause_alerts"), context: "multi-pause_alerts", coordinates: undefined });
    deck.keyDown({ action: deckAction("skip_alert"), context: "multi-skip_alert", coordinates: undefined });
    assert.deepEqual(await deck.waitFor((m) => m.event === "showAlert", 10_000, "showAlert"), { event: "showAlert", context: "multi-skip_alert" });
    assert.equal(standIn.of("/streamdeck/events").length, 4);
});

test("while the program refuses the announcement it is tried again less and less often, and repeated once when taken", async () => {
    standIn.answers["/streamdeck/connect"] = [503, "busy"];
    // Tries at about 0, 0.25, 0.75, 1.75 and 3.75 s: no busy loop.
    const refused = await standIn.waitForCount("/streamdeck/connect", 5, 15_000);
    const gaps = refused.slice(1).map((r, i) => r.at - refused[i].at);
    assert.ok(gaps[0] >= 200, `first retry after ${gaps[0]} ms`);
    for (let i = 1; i < gaps.length; i++) assert.ok(gaps[i] >= 1.6 * gaps[i - 1], `gaps ${gaps.map(Math.round)} ms`);

    // Taken: once more a few seconds later (for a page that was still
    // loading), then no more.
    standIn.answers["/streamdeck/connect"] = [200, '{"status":"Connected"}'];
    const taken = (await standIn.waitForCount("/streamdeck/connect", 6, 15_000)).length;
    const all = await standIn.waitForCount("/streamdeck/connect", taken + 1, 10_000);
    const repeatedAfter = all[taken].at - all[taken - 1].at;
    assert.ok(repeatedAfter >= 4_500, `repeated after ${Math.round(repeatedAfter)} ms`);
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    assert.equal(standIn.of("/streamdeck/connect").length, taken + 1, "announced again although the program took it");
});

test("announces itself again when the program comes back, and alerts on presses while it is away", async () => {
    await standIn.waitForCount("/streamdeck/connect", 1);
    deck.willAppear({ action: deckAction("pause_alerts"), context: "pause", coordinates: { column: 0, row: 2 } });

    const port = standIn.port;
    await standIn.close();
    deck.keyDown({ action: deckAction("pause_alerts"), context: "pause", coordinates: { column: 0, row: 2 } });
    await deck.waitFor((m) => m.event === "showAlert" && m.context === "pause", 10_000, "showAlert");
    assert.ok(deck.running, "the plug-in ended");

    // The same program port, a new program: it hears of the plug-in too.
    const back = await StandIn.start(port);
    standIn = back;
    const [connect] = await back.waitForCount("/streamdeck/connect", 1, 15_000);
    assert.deepEqual(JSON.parse(connect.body), { port: deck.port, plugin_id: deck.pluginUUID });
    deck.keyDown({ action: deckAction("pause_alerts"), context: "pause", coordinates: { column: 0, row: 2 } });
    const [press] = await back.waitForCount("/streamdeck/events", 1);
    assert.deepEqual(JSON.parse(press.body), keyDocument(PREFIX + "pause_alerts", "pause", { row: 2 }));
});
