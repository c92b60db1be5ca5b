#!/usr/bin/env node
// Plays Stream Deck pressing a key at a steady rate, through the plug-in:
// starts the plug-in of --plugin (a copy of it in --work, so that its logs
// stay there) against the program's endpoint on 127.0.0.1:--port, puts a
// "skip alert" key on the device, then sends --count keyDown messages at
// --rate per second, each on a fixed schedule (a late press does not push
// the later ones back) plus a random part of a millisecond, so that the
// presses fall at every phase of the page's whole-millisecond clock. The
// wall clock is read just before each message is written to the plug-in.
// After the last press one "increment counter" press tells the page that
// the run is over. Writes --out as JSON:
// {"route", "sent_ns": [...], "answered_ns": [], "answers": ["OK" or "alert", ...]}
// where a press the plug-in answered with the key's alert counts as "alert".
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";

import { FakeStreamDeck } from "../tests/support/fake-stream-deck.mjs";

const { values } = parseArgs({
    options: {
        port: { type: "string" },
        count: { type: "string", default: "1000" },
        rate: { type: "string", default: "20" },
        plugin: { type: "string" },
        work: { type: "string" },
        out: { type: "string" },
    },
});
const count = Number(values.count);
const rate = Number(values.rate);

const SKIP_ALERT = { action: "com.quenfall.tarnwick.skip-alert", context: "bench-skip", coordinates: { column: 2, row: 1 } };
const END_MARKER = { action: "com.quenfall.tarnwick.increment-counter", context: "bench-end", coordinates: { column: 3, row: 1 } };

const pluginDir = path.join(values.work, "com.quenfall.tarnwick.sdPlugin");
fs.cpSync(values.plugin, pluginDir, { recursive: true });
const deck = await FakeStreamDeck.start({ pluginDir, env: { TARNWICK_PLUGIN_TEST_PORT: values.port } });
try {
    await deck.waitFor((m) => m.event === "registerPlugin", 15_000, "registration");
    deck.willAppear(SKIP_ALERT);
    deck.willAppear(END_MARKER);

    const wallNs = () => Math.round((performance.timeOrigin + performance.now()) * 1e6);
    const sentNs = [];
    const alertsBefore = [];
    const interval = 1000 / rate;
    const start = performance.now() + 200;
    for (let i = 0; i < count; i++) {
        const wait = start + i * interval + Math.random() - performance.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        alertsBefore.push(deck.messages.filter((m) => m.event === "showAlert").length);
        sentNs.push(wallNs());
        deck.keyDown(SKIP_ALERT);
    }
    // Time for the last press's alert, if it gets one.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const alerts = deck.messages.filter((m) => m.event === "showAlert").length;
    deck.keyDown(END_MARKER);
    // An alert comes back within a few milliseconds: the n-th press failed
    // if the count of alerts grew before the next press was made.
    const answers = alertsBefore.map((before, i) => ((alertsBefore[i + 1] ?? alerts) > before ? "alert" : "OK"));
    fs.writeFileSync(
        values.out,
        JSON.stringify({ route: "through the plug-in (fake Stream Deck keyDown to page)", sent_ns: sentNs, answered_ns: [], answers }),
    );
    // Let the end marker go out before the plug-in is stopped.
    await new Promise((resolve) => setTimeout(resolve, 500));
} finally {
    await deck.stop();
}
