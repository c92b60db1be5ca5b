// The demo page: calls the program through window.tarnwick and lists what
// comes back, including every page event the program sends.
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

function show(kind, label, value) {
    const item = document.createElement("li");
    item.className = kind;
    const time = document.createElement("time");
    time.textContent = new Date().toLocaleTimeString();
    const name = document.createElement("span");
    name.className = "kind";
    name.textContent = label;
    const body = document.createElement("span");
    body.textContent = " " + (typeof value === "string" ? value : JSON.stringify(value));
    item.append(time, name, body);
    logList.prepend(item);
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

document.getElementById("clear").addEventListener("click", () => logList.replaceChildren());

if (window.tarnwick) {
    setUpBridge(window.tarnwick);
} else {
    // Opened in an ordinary browser: nothing to talk to.
    const state = document.getElementById("bridge-state");
    state.textContent = "No native bridge: open this page in Tarnwick.";
    state.className = "missing";
    for (const button of document.querySelectorAll("button:not(#clear)")) button.disabled = true;
}
