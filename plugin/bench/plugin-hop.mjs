#!/usr/bin/env node
// The plug-in's own share of a key press: from a fake Stream Deck's keyDown
// until the request arrives at a stand-in for the program's endpoint, both
// in this process on one clock. Starts the bundled plug-in of
// <plug-in folder> (a copy in a temporary folder), presses a key COUNT times
// (default 1000) at RATE per second (default 20), and prints p50, p90 and
// p99 in ms, and how many connections the presses used.
//
//   node plugin/bench/plugin-hop.mjs <plug-in folder>
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { FakeStreamDeck } from "../tests/support/fake-stream-deck.mjs";
import { StandIn } from "../tests/support/stand-in.mjs";

const [shipped] = process.argv.slice(2);
if (!shipped || !fs.existsSync(path.join(shipped, "bin", "plugin.js"))) {
    console.error("usage: plugin-hop.mjs <plug-in folder with bin/plugin.js>");
    process.exit(2);
}
const count = Number(process.env.COUNT ?? 1000);
const rate = Number(process.env.RATE ?? 20);

const work = fs.mkdtempSync(path.join(os.tmpdir(), "tarnwick-plugin-hop-"));
const pluginDir = path.join(work, "com.quenfall.tarnwick.sdPlugin");
fs.cpSync(shipped, pluginDir, { recursive: true });
const standIn = await StandIn.start();
const deck = await FakeStreamDeck.start({ pluginDir, env: { TARNWICK_PLUGIN_TEST_PORT: String(standIn.port) } });
try {
    await deck.waitFor((m) => m.event === "registerPlugin", 15_000, "registration");
    await standIn.waitForCount("/streamdeck/connect", 1);
    const key = { action: "com.quenfall.tarnwick.skip-alert", context: "hop", coordinates: { column: 0, row: 0 } };
    deck.willAppear(key);

    const sent = [];
    const interval = 1000 / rate;
    const start = performance.now() + 200;
    for (let i = 0; i < count; i++) {
        const wait = start + i * interval - performance.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        sent.push(performance.now());
        deck.keyDown(key);
    }
    const arrived = (await standIn.waitForCount("/streamdeck/events", count, 30_000)).map((r) => r.at);
    const hops = arrived.map((at, i) => at - sent[i]).sort((a, b) => a - b);
    const rank = (p) => hops[Math.max(0, Math.ceil((hops.length * p) / 100) - 1)].toFixed(2);
    const connections = new Set(standIn.of("/streamdeck/events").map((r) => r.connection)).size;
    console.log(`key presses: ${count} at ${rate}/s; arrived at the endpoint: ${arrived.length}; connections used: ${connections}`);
    console.log(`keyDown to endpoint: p50 ${rank(50)} ms   p90 ${rank(90)} ms   p99 ${rank(99)} ms   (min ${hops[0].toFixed(2)}, max ${hops.at(-1).toFixed(2)})`);
    const alerts = deck.messages.filter((m) => m.event === "showAlert").length;
    if (alerts > 0) {
        console.log(`alerts: ${alerts}`);
        process.exitCode = 1;
    }
} finally {
    await deck.stop();
    await standIn.close();
    fs.rmSync(work, { recursive: true, force: true });
}
