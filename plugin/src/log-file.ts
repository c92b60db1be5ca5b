// The plug-in's log, in place of the SDK's own (the build puts this module
// where the SDK imports its logger). The SDK writes to logs/ inside the
// plug-in's folder, but Tarnwick rebuilds that folder at every start, which
// took the log of a failed key press with it. This log goes to the folder
// beside it in Stream Deck's plug-ins folder, com.quenfall.tarnwick.logs/,
// which nothing removes; otherwise it is written as the SDK writes it.
import { ConsoleTarget, Logger, stringFormatter, type LogTarget } from "@elgato/utils/logging";
import { FileTarget } from "@elgato/utils/logging/file-target.js";
import path from "node:path";
import { cwd } from "node:process";

/** Started with an inspector, as Stream Deck starts a plug-in in its debug mode. */
function debugMode(): boolean {
    return process.execArgv.some((arg) => ["--inspect", "--inspect-brk", "--inspect-port"].includes(arg.split("=")[0] ?? ""));
}

/**
 * The log folder for a plug-in run in pluginDir: its sibling named for the
 * plug-in's UUID (the folder's name without ".sdPlugin") and ".logs".
 */
export function logFolder(pluginDir: string): { dest: string; fileName: string } {
    const name = path.basename(pluginDir);
    const uuid = name.endsWith(".sdPlugin") ? name.slice(0, -".sdPlugin".length) : name;
    return { dest: path.join(path.dirname(pluginDir), `${uuid}.logs`), fileName: uuid };
}

const debug = debugMode();
const targets: LogTarget[] = [
    new FileTarget({ ...logFolder(cwd()), format: stringFormatter(), maxFileCount: 10, maxSize: 50 * 1024 * 1024 }),
];
if (debug) targets.unshift(new ConsoleTarget());

export const logger = new Logger({ level: debug ? "debug" : "info", minimumLevel: debug ? "trace" : "debug", targets });

process.once("uncaughtException", (err) => logger.error("Process encountered uncaught exception", err));
