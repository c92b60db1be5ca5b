/** The part of the SDK's logger the plug-in writes to (its log file in the plug-in folder's logs/). */
export interface Log {
    info(...message: unknown[]): unknown;
    warn(...message: unknown[]): unknown;
    error(...message: unknown[]): unknown;
}
