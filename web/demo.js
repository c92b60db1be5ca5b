// The demo page: calls the program through window.tarnwick and lists what
// comes back, including every page event the program sends (the newest
// ones: the list is bounded).
"use strict";

const EVENTS = [
    "auth:login",
    "streamdeck:connect",
    "streamdeck:event",
    "single-instance",
    "update-status",
    "download-progress",
    "debug:snapshot",
];

const logList = document.getElementById("log");
const logCount = document.getElementById("log-count");

// The list keeps the newest LOG_LIMIT entries: a flood of key presses must
// not grow the page without end. Entries are drawn in the next frame, but
// at most every DRAW_INTERVAL_MS, however many arrived since the last draw:
// under a flood, laying out and painting the list at the display's rate
// took more of the machine than handling the events.
const LOG_LIMIT = 200;
const DRAW_INTERVAL_MS = 100;
let waiting = [];  // entries not drawn yet, oldest first
let drawPending = false;
let lastDrawAt = -Infinity;
let arrived = 0;

function show(kind, label, value) {
    arrived++;
    waiting.push({ kind, label, value, at: new Date() });
    // Only the newest LOG_LIMIT can be drawn; drop the rest now and then
    // rather than on every entry.
    if (waiting.length >= 2 * LOG_LIMIT) waiting = waiting.slice(-LOG_LIMIT);
    if (!drawPending) {
        drawPending = true;
        const wait = lastDrawAt + DRAW_INTERVAL_MS - performance.now();
        if (wait > 0) setTimeout(() => requestAnimationFrame(draw), wait);
        else requestAnimationFrame(draw);
    }
}

// One formatter for every entry: toLocaleTimeString() builds a new one per
// call, which under a flood of key presses was most of the page's work.
const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: "medium" });

function entry({ kind, label, value, at }) {
    const item = document.createElement("li");
    item.className = kind;
    const time = document.createElement("time");
    time.textContent = timeFormat.format(at);
    const name = document.createElement("span");
    name.className = "kind";
    name.textContent = label;
    const body = document.createElement("span");
    body.textContent = " " + (typeof value === "string" ? value : JSON.stringify(value));
    item.append(time, name, body);
    return item;
}

function draw(now) {
    drawPending = false;
    lastDrawAt = now;
    const newest = waiting.slice(-LOG_LIMIT);
    waiting = [];
    const items = document.createDocumentFragment();
    for (let i = newest.length - 1; i >= 0; i--) items.append(entry(newest[i]));
    logList.prepend(items);
    while (logList.childElementCount > LOG_LIMIT) logList.lastElementChild.remove();
    logCount.textContent = arrived > LOG_LIMIT ? `${arrived} so far, the newest ${LOG_LIMIT} shown` : "";
}

async function call(label, promise) {
    try {
        show("result", label, await promise);
    } catch (error) {
        show("error", label, String(error));
    }
}

function setUpBridge(bridge) {
    const state = document.getElementById("bridge-state");
    state.textContent = "Native bridge ready.";
    state.className = "ok";

    for (const name of EVENTS) {
        bridge.listen(name, (event) => {
            const from = event.windowLabel === null ? "" : " (from " + event.windowLabel + ")";
            show("event", event.event + from, event.payload);
        }).catch((error) => show("error", "listen " + name, String(error)));
    }

    document.getElementById("greet-form").addEventListener("submit", (e) => {
        e.preventDefault();
        const name = document.getElementById("name").value;
        call("greet", bridge.invoke("greet", { name }));
    });
    document.getElementById("login").addEventListener("click", () => {
        call("login", bridge.invoke("login", { xd: "demo" }));
    });
    for (const button of document.querySelectorAll("[data-builtin]")) {
        const [group, operation] = button.dataset.builtin.split(" ");
        button.addEventListener("click", () => call(group + "." + operation, bridge.builtin(group, operation, {})));
    }
}

document.getElementById("clear").addEventListener("click", () => {
    waiting = [];
    arrived = 0;
    logList.replaceChildren();
    logCount.textContent = "";
});

if (window.tarnwick) {
    setUpBridge(window.tarnwick);
} else {
    // Opened in an ordinary browser: nothing to talk to.
    const state = document.getElementById("bridge-state");
    state.textContent = "No native bridge: open this page in Tarnwick.";
    state.className = "missing";
    for (const button of document.querySelectorAll("button:not(#clear)")) button.disabled = true;
}
