import http from "node:http";

/** The program's local endpoint listens on 127.0.0.1 at this port. */
export const PROGRAM_PORT = 6969;

/**
 * Test hook, set only by the plug-in's own tests and benchmark so that they
 * can run the program on a port the system picked: the port to reach the
 * program at instead of 6969. Stream Deck never sets it; a streamer who moves
 * the program with SERVER_PORT is not served by the plug-in.
 */
export const TEST_PORT_VARIABLE = "TARNWICK_PLUGIN_TEST_PORT";

export function programPort(env: NodeJS.ProcessEnv): number {
    const text = env[TEST_PORT_VARIABLE];
    if (text === undefined || !/^[0-9]{1,5}$/.test(text)) return PROGRAM_PORT;
    const port = Number(text);
    return port >= 1 && port <= 65535 ? port : PROGRAM_PORT;
}

/** A request that reached the program and was answered 2xx, or why not. */
export type PostResult =
    | { ok: true; status: number }
    | {
          ok: false;
          /** For the log: the answer's status line and body, or the network error. */
          reason: string;
          /** No program listens (the connection was refused). */
          absent: boolean;
      };

// The program drops a kept-alive connection after 5 s without a request;
// the plug-in lets its own go a second earlier, so that a press never goes
// out on a connection the program is just closing.
const IDLE_SOCKET_MS = 4_000;
// A press is worth nothing a few seconds late.
const REQUEST_TIMEOUT_MS = 3_000;
const ANSWER_LIMIT = 64 * 1024;

/**
 * POSTs JSON to the program's local endpoint over kept-alive connections, so
 * that a key press costs one request and no connection set-up. Every call
 * settles; none throws.
 */
export class ProgramEndpoint {
    readonly #agent = new http.Agent({ keepAlive: true, timeout: IDLE_SOCKET_MS, maxSockets: 4 });

    constructor(readonly port: number) {}

    async post(path: string, document: unknown): Promise<PostResult> {
        const body = Buffer.from(JSON.stringify(document), "utf8");
        const first = await this.#send(path, body);
        // A kept-alive connection can be closed by the program at the moment
        // it is reused; the request never reached a handler, so it goes
        // again at once on a fresh connection.
        if (first.kind === "stale") return this.#finish(await this.#send(path, body));
        return this.#finish(first);
    }

    /** Ends the kept-alive connections (the process can then exit). */
    close(): void {
        this.#agent.destroy();
    }

    #finish(attempt: Attempt): PostResult {
        if (attempt.kind === "answer") {
            if (attempt.status >= 200 && attempt.status < 300) return { ok: true, status: attempt.status };
            return { ok: false, reason: `answered ${attempt.status}: ${attempt.body}`, absent: false };
        }
        return { ok: false, reason: attempt.error.message, absent: attempt.error.code === "ECONNREFUSED" };
    }

    #send(path: string, body: Buffer): Promise<Attempt> {
        return new Promise((resolve) => {
            const request = http.request(
                {
                    host: "127.0.0.1",
                    port: this.port,
                    path,
                    method: "POST",
                    agent: this.#agent,
                    timeout: REQUEST_TIMEOUT_MS,
                    headers: { "Content-Type": "application/json", "Content-Length": body.length },
                },
                (response) => {
                    const chunks: Buffer[] = [];
                    let size = 0;
                    response.on("data", (chunk: Buffer) => {
                        if (size < ANSWER_LIMIT) chunks.push(chunk);
                        size += chunk.length;
                    });
                    response.on("end", () =>
                        resolve({
                            kind: "answer",
                            status: response.statusCode ?? 0,
                            body: Buffer.concat(chunks).toString("utf8").slice(0, 200),
                        }),
                    );
                    response.on("error", (error: NodeJS.ErrnoException) => resolve({ kind: "failed", error }));
                },
            );
            request.on("timeout", () => request.destroy(Object.assign(new Error("no answer in time"), { code: "ETIMEDOUT" })));
            request.on("error", (error: NodeJS.ErrnoException) => {
                const stale = request.reusedSocket && (error.code === "ECONNRESET" || error.code === "EPIPE");
                resolve(stale ? { kind: "stale", error } : { kind: "failed", error });
            });
            request.end(body);
        });
    }
}

type Attempt =
    | { kind: "answer"; status: number; body: string }
    | { kind: "failed"; error: NodeJS.ErrnoException }
    | { kind: "stale"; error: NodeJS.ErrnoException };
