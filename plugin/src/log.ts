/** The part of the SDK's logger the plug-in writes to (its log file in com.quenfall.tarnwick.logs/ beside the plug-in folder: log-file.ts). */
export interface Log {
    info(...message: unknown[]): unknown;
    warn(...message: unknown[]): unknown;
    error(...message: unknown[]): unknown;
}
