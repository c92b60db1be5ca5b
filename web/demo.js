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
// took more of the machine than handling the events. While more than a
// whole list arrives between two draws, nobody can read it anyway, and the
// list is drawn only every FLOOD_DRAW_INTERVAL_MS.
const LOG_LIMIT = 200;
const DRAW_INTERVAL_MS = 100;
const FLOOD_DRAW_INTERVAL_MS = 500;
let drawInterval = DRAW_INTERVAL_MS;
let waiting = [];  // entries not drawn yet, oldest first
let drawPending = false;
let lastDrawAt = -Infinity;
let arrived = 0;
let arrivedAtLastDraw = 0;

// An entry is { kind, label, value, at }, or for an event { kind: "event",
// event, at }: an event's text is made only if it is drawn.
function show(kind, label, value) {
    add({ kind, label, value, at: Date.now() });
}

function showEvent(event) {
    add({ kind: "event", event, at: Date.now() });
}

function add(entry) {
    arrived++;
    waiting.push(entry);
    // Only the newest LOG_LIMIT can be drawn; drop the rest now and then
    // rather than on every entry.
    if (waiting.length >= 2 * LOG_LIMIT) waiting = waiting.slice(-LOG_LIMIT);
    if (!drawPending) {
        drawPending = true;
        const wait = lastDrawAt + drawInterval - performance.now();
        if (wait > 0) setTimeout(() => requestAnimationFrame(draw), wait);
        else requestAnimationFrame(draw);
    }
}

// One formatter for every entry: toLocaleTimeString() builds a new one per
// call, which under a flood of key presses was most of the page's work. It
// shows whole seconds, so a second's text is made once.
const timeFormat = new Intl.DateTimeFormat(undefined, { timeStyle: "medium" });
let formattedSecond = NaN;
let formattedTime = "";

function timeText(ms) {
    const second = Math.floor(ms / 1000);
    if (second !== formattedSecond) {
        formattedSecond = second;
        formattedTime = timeFormat.format(ms);
    }
    return formattedTime;
}

// The list's rows, top (newest) first. A row is made once and then written
// over: under a flood every draw replaces the whole list, and building 200
// rows of elements ten times a second, only to throw the last ones away,
// kept the page's allocator and collector busy.
let rows = [];

function makeRow() {
    const item = document.createElement("li");
    const time = document.createElement("time");
    const name = document.createElement("span");
    name.className = "kind";
    const body = document.createElement("span");
    const row = {
        item,
        time: time.appendChild(document.createTextNode("")),
        label: name.appendChild(document.createTextNode("")),
        body: body.appendChild(document.createTextNode("")),
    };
    item.append(time, name, body);
    return row;
}

function eventLabel(event) {
    return event.windowLabel === null ? event.event : event.event + " (from " + event.windowLabel + ")";
}

function fill(row, { kind, label, value, event, at }) {
    if (event) {
        label = eventLabel(event);
        value = event.payload;
    }
    if (row.item.className !== kind) row.item.className = kind;
    row.time.data = timeText(at);
    row.label.data = label;
    row.body.data = " " + (typeof value === "string" ? value : JSON.stringify(value));
}

function draw(now) {
    drawPending = false;
    lastDrawAt = now;
    drawInterval = arrived - arrivedAtLastDraw > LOG_LIMIT ? FLOOD_DRAW_INTERVAL_MS : DRAW_INTERVAL_MS;
    arrivedAtLastDraw = arrived;
    const newest = waiting.length > LOG_LIMIT ? waiting.slice(-LOG_LIMIT) : waiting;
    waiting = [];
    const count = newest.length;
    // The new entries take the oldest rows that no longer fit, and new rows
    // while the list is short.
    const reused = Math.max(0, rows.length + count - LOG_LIMIT);
    const inPlace = reused === rows.length && reused === count;  // every row written over, none moved
    const taken = rows.splice(rows.length - reused, reused);
    const top = [];
    for (let i = 0; i < count; i++) {
        const row = i < taken.length ? taken[i] : makeRow();
        fill(row, newest[count - 1 - i]);
        top.push(row);
    }
    if (!inPlace) logList.prepend(...top.map((row) => row.item));
    rows = top.concat(rows);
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
        bridge.listen(name, showEvent).catch((error) => show("error", "listen " + name, String(error)));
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
    arrivedAtLastDraw = 0;
    rows = [];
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
