// The page-side library of the native bridge, injected by the host at
// document start into the top frame only. It defines window.tarnwick:
//
//   tarnwick.invoke(command, args)          -> Promise of the command's JSON result
//   tarnwick.builtin(group, operation, args) -> Promise of the service's result
//   tarnwick.listen(event, handler)          -> Promise of an unlisten function
//   tarnwick.emit(event, payload)            -> Promise, resolved once sent
//
// Failed calls reject with the host's error text. Event handlers get
// {event, windowLabel, payload}; windowLabel names the emitting window or is
// null. The message layout is described in docs/page-bridge.md.
//
// The host replaces the token below with a random value of its process. It
// stays inside this closure: every message to the host starts with it, and
// the host drops messages that do not, so a frame that did not get this
// script (another origin's iframe, which can still reach the message
// handler) cannot speak for the page.
(function () {
    "use strict";
    // Top frame only. WebKitGTK injects this into the top frame alone;
    // WebView2 runs it at the start of every frame's document, so a frame
    // leaves here, before the token below exists in it.
    if (window !== window.top) return;
    const token = "@TARNWICK_BRIDGE_TOKEN@";
    // The host's channel: WebKitGTK's script message handler "tarnwick", or
    // WebView2's window.chrome.webview (whose messages the host takes from
    // the top document only).
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = (handlers && handlers.tarnwick) || (window.chrome && window.chrome.webview);
    if (!channel || Object.prototype.hasOwnProperty.call(window, "tarnwick")) return;

    // Taken before any page script runs, so later changes to the page's
    // globals cannot see or alter what is sent.
    const post = channel.postMessage.bind(channel);
    const stringify = JSON.stringify;
    const defineProperty = Object.defineProperty;
    const freeze = Object.freeze;
    const PromiseCtor = Promise;
    const MapCtor = Map;
    const arrayFrom = Array.from;
    const isArray = Array.isArray;
    const parse = JSON.parse;
    const logError = console.error.bind(console);

    // Call ids start at a random value in each document, below 2^52 so that
    // they stay exact as numbers: a reply meant for an earlier document
    // (the window may have moved on while the call was answered) then
    // completes nothing in this one.
    const idStart = new Uint32Array(2);
    crypto.getRandomValues(idStart);
    let nextId = (idStart[0] & 0xfffff) * 0x100000000 + idStart[1] + 1;
    const pending = new MapCtor();   // call id -> {resolve, reject}
    // event name -> { byId: Map(listener id -> handler), handlers }, where
    // handlers is the list an event is handed to, made anew only after a
    // listen or an unlisten (null until then), never per event: under a
    // flood of key presses a copy per event was garbage for the engine.
    // A list once made is never changed, so a handler that listens or
    // unlistens while it runs changes the next event's list, not this one's.
    const listeners = new MapCtor();
    let nextListenerId = 1;

    function send(message) {
        const id = nextId++;
        message.id = id;
        return new PromiseCtor(function (resolve, reject) {
            pending.set(id, { resolve: resolve, reject: reject });
            try {
                post(token + stringify(message));
            } catch (error) {
                pending.delete(id);
                reject(String(error));
            }
        });
    }

    function argsObject(args) {
        return args === undefined || args === null ? {} : args;
    }

    function requireName(what, value) {
        if (typeof value !== "string" || value.length === 0) {
            return PromiseCtor.reject(what + " must be a non-empty string");
        }
        return null;
    }

    // Called by the host (and only usefully by it: it needs the token) with
    // one message, or with a batch of them in the order they were sent. A
    // batch comes as its JSON text, which the engine reads faster than a
    // script's literal.
    function receive(givenToken, message) {
        if (givenToken !== token) return;
        if (typeof message === "string") {
            try {
                message = parse(message);
            } catch (error) {
                logError("tarnwick: unreadable message from the host:", error);
                return;
            }
        }
        if (message === null || typeof message !== "object") return;
        if (message.kind === "batch") {
            const messages = message.messages;
            if (!isArray(messages)) return;
            for (let i = 0; i < messages.length; i++) handle(messages[i]);
        } else {
            handle(message);
        }
    }

    function handle(message) {
        if (message === null || typeof message !== "object") return;
        if (message.kind === "reply") {
            const call = pending.get(message.id);
            if (!call) return;
            pending.delete(message.id);
            if (message.ok) call.resolve(message.value);
            else call.reject(message.value);
        } else if (message.kind === "event") {
            const forEvent = listeners.get(message.event);
            if (!forEvent) return;
            if (forEvent.handlers === null) forEvent.handlers = arrayFrom(forEvent.byId.values());
            const handlers = forEvent.handlers;
            const event = freeze({
                event: message.event,
                windowLabel: message.windowLabel === undefined ? null : message.windowLabel,
                payload: message.payload === undefined ? null : message.payload,
            });
            for (let i = 0; i < handlers.length; i++) {
                try {
                    handlers[i](event);
                } catch (error) {
                    logError("tarnwick: event handler for " + message.event + " failed:", error);
                }
            }
        }
    }

    const api = freeze({
        invoke: function (command, args) {
            return requireName("command", command) ||
                send({ kind: "invoke", cmd: command, args: argsObject(args) });
        },
        builtin: function (group, operation, args) {
            return requireName("group", group) || requireName("operation", operation) ||
                send({ kind: "builtin", group: group, op: operation, args: argsObject(args) });
        },
        listen: function (event, handler) {
            const bad = requireName("event", event);
            if (bad) return bad;
            if (typeof handler !== "function") return PromiseCtor.reject("handler must be a function");
            return send({ kind: "listen", event: event }).then(function () {
                const listenerId = nextListenerId++;
                if (!listeners.has(event)) listeners.set(event, { byId: new MapCtor(), handlers: null });
                const forEvent = listeners.get(event);
                forEvent.byId.set(listenerId, handler);
                forEvent.handlers = null;
                return function unlisten() {
                    const current = listeners.get(event);
                    if (!current || !current.byId.delete(listenerId)) return;
                    current.handlers = null;
                    if (current.byId.size === 0) listeners.delete(event);
                };
            });
        },
        emit: function (event, payload) {
            return requireName("event", event) ||
                send({ kind: "emit", event: event, payload: payload === undefined ? null : payload });
        },
    });

    defineProperty(window, "__tarnwick_receive", { value: receive, writable: false, configurable: false, enumerable: false });
    defineProperty(window, "tarnwick", { value: api, writable: false, configurable: false, enumerable: true });
})();
