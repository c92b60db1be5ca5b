/**
 * What Stream Deck tells the plug-in on its command line when it starts it
 * (`-port P -pluginUUID U -registerEvent E -info {...}`). The SDK reads the
 * same arguments to connect but does not hand them out, and the program
 * wants two of them in the plug-in's announcement.
 */
export type Registration = {
    /** Port of Stream Deck's WebSocket, as text. */
    port: string;
    /** The id Stream Deck gave this run of the plug-in. */
    pluginUUID: string;
};

export function readRegistration(argv: readonly string[]): Registration | undefined {
    let port: string | undefined;
    let pluginUUID: string | undefined;
    for (let i = 0; i + 1 < argv.length; i++) {
        if (argv[i] === "-port") port = argv[++i];
        else if (argv[i] === "-pluginUUID") pluginUUID = argv[++i];
    }
    return port !== undefined && pluginUUID !== undefined ? { port, pluginUUID } : undefined;
}
