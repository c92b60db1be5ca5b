import net from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

import type { ProgramEndpoint } from "./endpoint.js";
import type { Log } from "./log.js";

/** The body of POST /streamdeck/connect. */
export type Announcement = {
    /** Stream Deck's WebSocket port, as text. */
    port: string;
    /** The plug-in's registration id. */
    plugin_id: string;
};

// While the program is away the announcement is tried again after 0.25 s,
// then twice as long each time, but never more than 10 s apart: a program
// that starts is told within about 10 s, and an absent one costs one
// refused connection every 10 s.
const FIRST_RETRY_MS = 250;
const RETRY_LIMIT_MS = 10_000;
// The watch connection asks the program something this often, so that the
// program never drops it as idle: while it stays open, the program that took
// the announcement is still the one running. Well under the program's 5 s
// idle limit.
const WATCH_PING_MS = 2_000;
// Announcements after a watch that ended at once are no closer than this.
const WATCH_MIN_INTERVAL_MS = 1_000;
// The program hands the announcement to its page as an event, and a page
// still loading misses it. A program that has just started answers long
// before its page listens, so the announcement goes once more after this
// while, when the page has loaded. The page may thus hear it twice.
const REPEAT_AFTER_MS = 5_000;

/**
 * Announces the plug-in to the program every time the program appears: at
 * the plug-in's start, or as soon as a program starts later, and again after
 * the program was closed and started anew (each time twice, for the page).
 *
 * Between announcements it holds one connection to the program's endpoint,
 * kept busy with a small request every few seconds so that the program never
 * drops it for idling. It ends only when that program ends, so a program that
 * went away is noticed at once, even one started again within a second (a
 * restart after an update): its new copy is announced to as well.
 */
export class Announcer {
    constructor(
        private readonly endpoint: ProgramEndpoint,
        private readonly announcement: Announcement,
        private readonly log: Log,
    ) {}

    /** Runs for the life of the plug-in; never rejects. */
    async run(): Promise<void> {
        for (;;) {
            await this.#announce();
            const gone = this.#watchUntilGone();
            const stayed = await Promise.race([gone.then(() => false), sleep(REPEAT_AFTER_MS, true, { ref: false })]);
            if (stayed) {
                const again = await this.endpoint.post("/streamdeck/connect", this.announcement);
                if (!again.ok) this.log.warn(`Tarnwick did not take the repeated announcement (${again.reason})`);
            }
            await gone;
            this.log.info("Tarnwick went away; the plug-in will announce itself when it is back");
        }
    }

    async #announce(): Promise<void> {
        let delay = FIRST_RETRY_MS;
        for (let attempt = 1; ; attempt++) {
            const result = await this.endpoint.post("/streamdeck/connect", this.announcement);
            if (result.ok) {
                this.log.info(`Announced the plug-in to Tarnwick on port ${this.endpoint.port}`);
                return;
            }
            // One line per absence, not one per try.
            if (attempt === 1)
                this.log.warn(`Tarnwick did not take the announcement (${result.reason}); trying again until it does`);
            await sleep(delay, undefined, { ref: false });
            delay = Math.min(delay * 2, RETRY_LIMIT_MS);
        }
    }

    async #watchUntilGone(): Promise<void> {
        const opened = Date.now();
        await holdConnection(this.endpoint.port);
        const lasted = Date.now() - opened;
        if (lasted < WATCH_MIN_INTERVAL_MS) await sleep(WATCH_MIN_INTERVAL_MS - lasted, undefined, { ref: false });
    }
}

/**
 * Opens a connection to the port on 127.0.0.1 and keeps it, asking for a
 * path the program does not serve every WATCH_PING_MS (the answers are read
 * and dropped), until it closes. It does not keep the process alive.
 */
function holdConnection(port: number): Promise<void> {
    return new Promise((resolve) => {
        const socket = net.connect({ host: "127.0.0.1", port });
        socket.unref();
        const ping = () => socket.write(`GET /streamdeck/watch HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
        let timer: NodeJS.Timeout | undefined;
        socket.on("connect", () => {
            timer = setInterval(ping, WATCH_PING_MS);
            timer.unref();
        });
        socket.on("error", () => {});
        socket.on("close", () => {
            clearInterval(timer);
            resolve();
        });
        socket.resume();  // read (and drop) the answers, so that the end is seen
    });
}
