// A stand-in for the program's local endpoint that records what the plug-in
// sends: each request with its headers, body and connection, answered as the
// program answers, or with the status a test sets.
import { once } from "node:events";
import http from "node:http";

import { Arrivals } from "./arrivals.mjs";

export class StandIn {
    #requests = new Arrivals("the stand-in");
    /** The status and body for POST /streamdeck/events and /streamdeck/connect. */
    answers = {
        "/streamdeck/events": [200, '{"status":"OK"}'],
        "/streamdeck/connect": [200, '{"status":"Connected"}'],
    };
    /** How long the answers to the next requests wait, in ms, one entry taken per request (0 when none is left). */
    answerDelays = [];
    #server;
    #connections = 0;

    static async start(port = 0) {
        const standIn = new StandIn();
        await standIn.listen(port);
        return standIn;
    }

    async listen(port) {
        this.#server = http.createServer((request, response) => {
            const chunks = [];
            request.on("data", (chunk) => chunks.push(chunk));
            request.on("end", () => {
                const [status, body] = this.answers[request.url] ?? [404, ""];
                this.#requests.push({
                    method: request.method,
                    path: request.url,
                    headers: request.headers,
                    body: Buffer.concat(chunks).toString("utf8"),
                    connection: request.socket.standInId,
                    at: performance.now(),
                });
                const answer = () => response.writeHead(status, { "Content-Type": "application/json" }).end(body);
                const delay = this.answerDelays.shift() ?? 0;
                if (delay > 0) setTimeout(answer, delay);
                else answer();
            });
        });
        this.#server.on("connection", (socket) => (socket.standInId = ++this.#connections));
        this.#server.listen(port, "127.0.0.1");
        await once(this.#server, "listening");
        this.port = this.#server.address().port;
    }

    /** Stops listening and drops every connection, as a program that ends. */
    close() {
        this.#server.closeAllConnections();
        return new Promise((resolve) => this.#server.close(resolve));
    }

    get requests() {
        return this.#requests.items;
    }

    of(path) {
        return this.requests.filter((r) => r.path === path);
    }

    /** Waits until count requests to path have come, and gives them all. */
    waitForCount(path, count, timeoutMs = 10_000) {
        return this.#requests.until(() => this.of(path).length >= count && this.of(path), {
            timeoutMs,
            what: `${count} requests to ${path}`,
            detail: () => ` (${this.of(path).length} came)`,
        });
    }
}
