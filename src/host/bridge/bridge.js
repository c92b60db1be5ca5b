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
// Two tokens stay inside this closure. The bridge token, random per host
// process, starts every message to the host, and the host drops messages
// that do not start with it, so a frame that did not get this script
// (another origin's iframe, which can still reach the message handler)
// cannot speak for the page. The document token names this one document:
// the host's module in the web process writes it in where it injects the
// script, and elsewhere it is drawn here. It follows the bridge token in
// every message, the first of which says only that this document exists;
// the host addresses what it sends to it, and the receiver takes only what
// carries it, so nothing meant for this document reaches the one the window
// shows next.
(function () {
    "use strict";
    // Top frame only. WebKitGTK injects this into the top frame alone;
    // WebView2 runs it at the start of every frame's document, so a frame
    // leaves here, before the tokens below exist in it.
    if (window !== window.top) return;
    const token = "@TARNWICK_BRIDGE_TOKEN@";
    // The host's channel: WebKitGTK's script message handler "tarnwick", or
    // WebView2's window.chrome.webview (whose messages the host takes from
    // the top document only).
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = (handlers && handlers.tarnwick) || (window.chrome && window.chrome.webview);
    if (!channel || Object.prototype.hasOwnProperty.call(window, "tarnwick")) return;

    // Every built-in used below is taken now, before any page script runs:
    // a page may replace the methods of Map, JSON, Function.prototype,
    // Promise or Object.prototype, and none of them is looked up again.
    // Calls go through functions bound here; tables are objects without a
    // prototype, whose reads and writes run no page code.
    const bind = Function.prototype.bind;
    const call = Function.prototype.call;
    const uncurry = function (method) { return bind.call(call, method); };
    const post = bind.call(channel.postMessage, channel);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const defineProperty = Object.defineProperty;
    const freeze = Object.freeze;
    const objectCreate = Object.create;
    const hasOwn = uncurry(Object.prototype.hasOwnProperty);
    const PromiseCtor = Promise;
    const promiseReject = bind.call(Promise.reject, Promise);
    const promiseThen = uncurry(Promise.prototype.then);
    const isArray = Array.isArray;
    const StringCtor = String;
    const logError = bind.call(console.error, console);
    const getRandomValues = bind.call(crypto.getRandomValues, crypto);

    function table() {
        return objectCreate(null);
    }
    // A property of a message from the host, read only where the message
    // itself has it: a missing one would be looked up on Object.prototype.
    function own(object, key) {
        return hasOwn(object, key) ? object[key] : undefined;
    }
    function randomHex(words) {
        const values = new Uint32Array(words);
        getRandomValues(values);
        let text = "";
        for (let i = 0; i < words; i++) text += ("0000000" + values[i].toString(16)).slice(-8);
        return text;
    }

    let documentToken = "@TARNWICK_DOCUMENT_TOKEN@";
    if (documentToken.length !== 32) documentToken = randomHex(4);
    const prefix = token + documentToken;

    // Call ids start at a random value in each document, below 2^52 so that
    // they stay exact as numbers.
    const idStart = new Uint32Array(2);
    getRandomValues(idStart);
    let nextId = (idStart[0] & 0xfffff) * 0x100000000 + idStart[1] + 1;
    const pending = table();   // call id -> {resolve, reject}
    // event name -> { byId: listener id -> handler, handlers, count }, where
    // handlers (indices 0..count-1) is the list an event is handed to, made
    // anew only after a listen or an unlisten (null until then), never per
    // event: under a flood of key presses a copy per event was garbage for
    // the engine. A list once made is never changed, so a handler that
    // listens or unlistens while it runs changes the next event's list, not
    // this one's.
    const listeners = table();
    let nextListenerId = 1;

    function send(message) {
        const id = nextId++;
        defineProperty(message, "id", { value: id, writable: true, enumerable: true, configurable: true });
        return new PromiseCtor(function (resolve, reject) {
            pending[id] = { resolve: resolve, reject: reject };
            try {
                post(prefix + stringify(message));
            } catch (error) {
                delete pending[id];
                reject(StringCtor(error));
            }
        });
    }

    function argsObject(args) {
        return args === undefined || args === null ? {} : args;
    }

    function requireName(what, value) {
        if (typeof value !== "string" || value.length === 0) {
            return promiseReject(what + " must be a non-empty string");
        }
        return null;
    }

    // Called by the host (and only usefully by it: it needs this document's
    // token) with one message, or with a batch of them in the order they
    // were sent. A batch comes as its JSON text, which the engine reads
    // faster than a script's literal. True when the message was for this
    // document.
    function receive(givenToken, message) {
        if (givenToken !== documentToken) return false;
        if (typeof message === "string") {
            try {
                message = parse(message);
            } catch (error) {
                logError("tarnwick: unreadable message from the host:", error);
                return true;
            }
        }
        if (message === null || typeof message !== "object") return true;
        if (own(message, "kind") === "batch") {
            const messages = own(message, "messages");
            if (!isArray(messages)) return true;
            for (let i = 0; i < messages.length; i++) handle(messages[i]);
        } else {
            handle(message);
        }
        return true;
    }

    function handle(message) {
        if (message === null || typeof message !== "object") return;
        const kind = own(message, "kind");
        if (kind === "reply") {
            const id = own(message, "id");
            if (typeof id !== "number" || !(id in pending)) return;
            const waiting = pending[id];
            delete pending[id];
            if (own(message, "ok") === true) waiting.resolve(own(message, "value"));
            else waiting.reject(own(message, "value"));
        } else if (kind === "event") {
            const name = own(message, "event");
            if (typeof name !== "string" || !(name in listeners)) return;
            const forEvent = listeners[name];
            if (forEvent.handlers === null) {
                const list = table();
                let count = 0;
                for (const listenerId in forEvent.byId) list[count++] = forEvent.byId[listenerId];
                forEvent.handlers = list;
                forEvent.count = count;
            }
            const list = forEvent.handlers;
            const count = forEvent.count;
            const windowLabel = own(message, "windowLabel");
            const payload = own(message, "payload");
            const event = freeze({
                event: name,
                windowLabel: windowLabel === undefined ? null : windowLabel,
                payload: payload === undefined ? null : payload,
            });
            for (let i = 0; i < count; i++) {
                try {
                    list[i](event);
                } catch (error) {
                    logError("tarnwick: event handler for " + name + " failed:", error);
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
            if (typeof handler !== "function") return promiseReject("handler must be a function");
            return promiseThen(send({ kind: "listen", event: event }), function () {
                const listenerId = nextListenerId++;
                if (!(event in listeners)) listeners[event] = { byId: table(), handlers: null, count: 0 };
                const forEvent = listeners[event];
                forEvent.byId[listenerId] = handler;
                forEvent.handlers = null;
                return function unlisten() {
                    const current = event in listeners ? listeners[event] : undefined;
                    if (!current || !(listenerId in current.byId)) return;
                    delete current.byId[listenerId];
                    current.handlers = null;
                    let left = false;
                    for (const other in current.byId) { left = true; break; }
                    if (!left) delete listeners[event];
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
    // The first message: this document exists and takes what carries its
    // token. It asks for no answer.
    try {
        post(prefix + stringify({ kind: "document" }));
    } catch (error) {
        logError("tarnwick: cannot reach the host:", error);
    }
})();
