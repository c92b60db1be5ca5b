// The plug-in and the real program: a fake Stream Deck drives the plug-in
// that the program installed, and the program's page (under Xvfb) sees the
// announcement and the key actions arrive.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { Desktop, PLUGIN_FOLDER_NAME, freePort, installPluginCopy, tempDir } from "./support/desktop.mjs";
import { FakeStreamDeck, deckAction } from "./support/fake-stream-deck.mjs";

const PREFIX = "com.quenfall.tarnwick.";
const SEVEN = ["mute_alerts", "unmute_alerts", "toggle_alerts", "skip_alert", "pause_alerts", "resume_alerts", "increment_counter"];
const TEST_TIMEOUT_MS = 300_000;

let dir;
let desktop;

before(async () => {
    dir = tempDir("program");
    desktop = await Desktop.start(dir);
});

after(async () => {
    await desktop?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
});

const isEvent = (name, check = () => true) => (r) => r.kind === "event" && r.event === name && check(r.payload);

test("keys pressed on Stream Deck reach the page through the plug-in the program installed", { timeout: TEST_TIMEOUT_MS }, async (t) => {
    const home = path.join(dir, "home-installed");
    const plugins = path.join(home, ".config", "Elgato", "StreamDeck", "Plugins");
    fs.mkdirSync(plugins, { recursive: true });
    const port = await freePort();
    const program = await desktop.startProgram({ port, home });
    t.after(() => program.stop());

    // The program put the plug-in where Stream Deck looks, in the folder its UUID names.
    assert.deepEqual(fs.readdirSync(plugins), [PLUGIN_FOLDER_NAME]);
    const installed = path.join(plugins, PLUGIN_FOLDER_NAME);
    const manifest = JSON.parse(fs.readFileSync(path.join(installed, "manifest.json"), "utf8"));
    assert.equal(`${manifest.UUID}.sdPlugin`, PLUGIN_FOLDER_NAME);

    const since = desktop.page.reports.length;
    const deck = await FakeStreamDeck.start({ pluginDir: installed, env: { TARNWICK_PLUGIN_TEST_PORT: String(port) } });
    t.after(() => deck.stop());
    assert.deepEqual(await deck.waitFor((m) => m.event === "registerPlugin", 10_000, "registration"), {
        event: "registerPlugin",
        uuid: deck.pluginUUID,
    });
    const connect = await desktop.page.waitFor(isEvent("streamdeck:connect"), { since, what: "streamdeck:connect" });
    assert.deepEqual(connect.payload, { port: deck.port, plugin_id: deck.pluginUUID });

    SEVEN.forEach((name, column) => deck.willAppear({ action: deckAction(name), context: `key-${name}`, coordinates: { column, row: 0 } }));
    deck.willAppear({ action: deckAction("toggle_alerts"), context: "in-multi", coordinates: undefined });
    deck.willAppear({ action: deckAction("reboot"), context: "unknown", coordinates: { column: 0, row: 1 } });

    for (const [column, name] of SEVEN.entries()) {
        deck.keyDown({ action: deckAction(name), context: `key-${name}`, coordinates: { column, row: 0 } });
        deck.keyUp({ action: deckAction(name), context: `key-${name}`, coordinates: { column, row: 0 } });
        // In order: each press reaches the page before the next is made.
        await desktop.page.waitFor(isEvent("streamdeck:event", (p) => p.action === name), { since, what: name });
    }
    deck.keyDown({ action: deckAction("reboot"), context: "unknown", coordinates: { column: 0, row: 1 } });
    deck.keyDown({ action: deckAction("toggle_alerts"), context: "in-multi", coordinates: undefined });
    deck.keyUp({ action: deckAction("toggle_alerts"), context: "in-multi", coordinates: undefined });
    // The last press marks the end: everything sent before it has arrived by then.
    deck.keyDown({ action: deckAction("skip_alert"), context: "key-skip_alert", coordinates: { column: 3, row: 0 } });
    await desktop.page.until(() => desktop.page.reports.slice(since).filter(isEvent("streamdeck:event")).length >= 9, "the last press");

    const seen = desktop.page.reports.slice(since).filter(isEvent("streamdeck:event")).map((r) => r.payload);
    assert.deepEqual(seen, [...SEVEN, "toggle_alerts", "skip_alert"].map((name) => ({ action: name })));
    assert.equal(deck.messages.filter((m) => m.event === "showAlert").length, 0);
    // The program logged the unknown action only as far as the plug-in sent it: it did not.
    assert.doesNotMatch(program.stderr(), /reboot/);
});

test("without the program a key shows its alert; the plug-in announces itself each time the program starts", { timeout: TEST_TIMEOUT_MS }, async (t) => {
    const start = desktop.page.reports.length;
    // Stream Deck started the plug-in before the program, from the folder
    // that each start of the program then rebuilds.
    const home = path.join(dir, "home-later");
    const plugins = path.join(home, ".config", "Elgato", "StreamDeck", "Plugins");
    const pluginDir = installPluginCopy(plugins);
    const port = await freePort();
    const deck = await FakeStreamDeck.start({ pluginDir, env: { TARNWICK_PLUGIN_TEST_PORT: String(port) } });
    t.after(() => deck.stop());
    await deck.waitFor((m) => m.event === "registerPlugin", 10_000, "registration");
    deck.willAppear({ action: deckAction("mute_alerts"), context: "mute", coordinates: { column: 2, row: 2 } });

    const press = () => deck.keyDown({ action: deckAction("mute_alerts"), context: "mute", coordinates: { column: 2, row: 2 } });
    const alerts = () => deck.messages.filter((m) => m.event === "showAlert" && m.context === "mute").length;

    press();
    await deck.until(() => alerts() === 1, "first alert");
    assert.ok(deck.running, "the plug-in ended");

    for (const round of [1, 2]) {
        const since = desktop.page.reports.length;
        const program = await desktop.startProgram({ port, home });
        const connect = await desktop.page.waitFor(isEvent("streamdeck:connect"), { since, timeoutMs: 30_000, what: `streamdeck:connect, start ${round}` });
        assert.deepEqual(connect.payload, { port: deck.port, plugin_id: deck.pluginUUID });
        press();
        await desktop.page.waitFor(isEvent("streamdeck:event", (p) => p.action === "mute_alerts"), { since, what: `the press, start ${round}` });
        await program.stop();

        // Gone again: the press is not kept for the next start.
        press();
        await deck.until(() => alerts() === 1 + round, `alert after start ${round}`);
        assert.ok(deck.running, "the plug-in ended");
    }
    // Each press while the program ran reached its page once; none of those
    // made while it was away came later.
    const seen = desktop.page.reports.slice(start);
    assert.equal(seen.filter(isEvent("streamdeck:event")).length, 2);
    // The plug-in's log beside its folder kept every failed press, those
    // made before the program rebuilt the folder too.
    const log = fs.readFileSync(path.join(plugins, "com.quenfall.tarnwick.logs", "com.quenfall.tarnwick.0.log"), "utf8");
    assert.equal(log.match(/Key press com\.quenfall\.tarnwick\.mute_alerts did not reach Tarnwick/g)?.length, 3, log);
    assert.deepEqual(fs.readdirSync(pluginDir).sort(), ["bin", "images", "manifest.json"]);
});
