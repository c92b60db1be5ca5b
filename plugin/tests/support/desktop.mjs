// Runs the real program for the plug-in's tests, as the program's own
// end-to-end tests do: an Xvfb display and a session bus of the test's own, a
// home folder of its own, and a local page (page.html) that reports each
// Stream Deck event it receives.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Arrivals } from "./arrivals.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

/** The build folder under test: TARNWICK_BUILD_DIR, or build/dev of this checkout. */
export const BUILD_DIR = path.resolve(process.env.TARNWICK_BUILD_DIR ?? path.join(here, "..", "..", "..", "build", "dev"));
export const PROGRAM = path.join(BUILD_DIR, "tarnwick");
/** The plug-in folder the build placed beside the program. */
export const SHIPPED_PLUGIN = path.join(BUILD_DIR, "_up_", "streamdeck");
export const PLUGIN_FOLDER_NAME = "com.quenfall.tarnwick.sdPlugin";

// The first start of the web view's processes is slow on a loaded machine.
export const PAGE_TIMEOUT_MS = 90_000;

export function tempDir(label) {
    return fs.mkdtempSync(path.join(os.tmpdir(), `tarnwick-plugin-${label}-`));
}

/** A loopback port that was free a moment ago. */
export async function freePort() {
    const server = net.createServer();
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return port;
}

/** Copies the shipped plug-in folder to dir as Stream Deck's plug-ins folder holds it. */
export function installPluginCopy(pluginsDir) {
    const target = path.join(pluginsDir, PLUGIN_FOLDER_NAME);
    fs.cpSync(SHIPPED_PLUGIN, target, { recursive: true });
    return target;
}

/** A child in a process group of its own: stopping it ends its helpers too. */
export class Child {
    constructor(command, args, options = {}) {
        this.process = spawn(command, args, { detached: true, stdio: "ignore", ...options });
        this.exited = once(this.process, "exit");
    }

    get running() {
        return this.process.exitCode === null && this.process.signalCode === null;
    }

    async stop() {
        if (!this.running) return;
        const group = -this.process.pid;
        signal(group, "SIGTERM");
        const ended = await Promise.race([this.exited.then(() => true), delay(3_000).then(() => false)]);
        signal(group, "SIGKILL");  // whatever outlived the leader
        if (!ended) await this.exited;
    }
}

function signal(group, name) {
    try {
        process.kill(group, name);
    } catch {
        // already gone
    }
}

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls check every 50 ms until it gives a value, or fails after timeoutMs saying what. */
export async function until(check, timeoutMs, what) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await delay(50);
    }
}

/** Receives the page's reports: {kind: "ready"} and {kind: "event", event, payload}. */
class PageServer {
    #reports = new Arrivals("the page");
    #server;

    static async start() {
        const page = fs.readFileSync(path.join(here, "page.html"));
        const server = new PageServer();
        server.#server = http.createServer((request, response) => {
            if (request.method === "POST" && request.url === "/report") {
                let body = "";
                request.on("data", (chunk) => (body += chunk));
                request.on("end", () => {
                    server.#reports.push(JSON.parse(body));
                    response.writeHead(204).end();
                });
                return;
            }
            response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" }).end(page);
        });
        server.#server.listen(0, "127.0.0.1");
        await once(server.#server, "listening");
        server.origin = `http://127.0.0.1:${server.#server.address().port}`;
        return server;
    }

    get reports() {
        return this.#reports.items;
    }

    /** The first report at or after index since that matches, waiting up to timeoutMs. */
    waitFor(match, { since = 0, timeoutMs = 15_000, what = "report" } = {}) {
        return this.#reports.waitFor(match, { since, timeoutMs, what });
    }

    /** Waits until check() gives a value, tried now and after each report. */
    until(check, what, timeoutMs = 15_000) {
        return this.#reports.until(check, { timeoutMs, what });
    }

    close() {
        this.#server.closeAllConnections();
        return new Promise((resolve) => this.#server.close(resolve));
    }

}

/** The display, the session bus and the page, shared by the program starts of one test. */
export class Desktop {
    #children = [];

    static async start(dir) {
        const desktop = new Desktop();
        desktop.dir = dir;
        desktop.display = await desktop.#startXvfb();
        desktop.busAddress = `unix:path=${path.join(dir, "session-bus")}`;
        // Without a bus of its own the toolkit would start one that outlives the test.
        desktop.#children.push(new Child("dbus-daemon", ["--session", "--nofork", `--address=${desktop.busAddress}`]));
        desktop.page = await PageServer.start();
        return desktop;
    }

    /**
     * Starts the program with its endpoint on port and home as its home
     * folder, and waits until its page listens. stop() it when done.
     */
    async startProgram({ port, home }) {
        for (const sub of [".config", ".cache", ".local/share"]) fs.mkdirSync(path.join(home, sub), { recursive: true });
        const since = this.page.reports.length;
        const stderr = path.join(home, "program.err");
        const err = fs.openSync(stderr, "a");
        const program = new Child(PROGRAM, [], {
            stdio: ["ignore", "ignore", err],
            env: {
                ...process.env,
                DISPLAY: this.display,
                NO_AT_BRIDGE: "1",
                DBUS_SESSION_BUS_ADDRESS: this.busAddress,
                HOME: home,
                XDG_CONFIG_HOME: path.join(home, ".config"),
                XDG_CACHE_HOME: path.join(home, ".cache"),
                XDG_DATA_HOME: path.join(home, ".local", "share"),
                XDG_RUNTIME_DIR: this.dir,
                TARNWICK_DEV_URL: `${this.page.origin}/`,
                SERVER_PORT: String(port),
            },
        });
        fs.closeSync(err);
        program.stderr = () => fs.readFileSync(stderr, "utf8");
        try {
            await this.page.waitFor((r) => r.kind === "ready", { since, timeoutMs: PAGE_TIMEOUT_MS, what: "ready" });
        } catch (error) {
            await program.stop();
            throw new Error(`${error.message}; the program said:\n${program.stderr()}`);
        }
        return program;
    }

    async stop() {
        await this.page?.close();
        for (const child of this.#children.reverse()) await child.stop();
    }

    async #startXvfb() {
        // Xvfb picks a free display and writes its number to descriptor 3.
        const xvfb = new Child("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], {
            stdio: ["ignore", "ignore", "ignore", "pipe"],
        });
        this.#children.push(xvfb);
        let number = "";
        xvfb.process.stdio[3].on("data", (chunk) => (number += chunk));
        await until(() => number.includes("\n"), 20_000, "Xvfb's display number");
        xvfb.process.stdio[3].destroy();
        return `:${number.trim()}`;
    }
}
