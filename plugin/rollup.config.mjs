// Bundles the plug-in and its packages into one ES module, bin/plugin.js,
// which Stream Deck runs with its own Node.js. TARNWICK_PLUGIN_OUT names the
// bin folder to write (the build passes its own); without it the bundle goes
// to dist/bin here.
import commonjs from "@rollup/plugin-commonjs";
import nodeResolve from "@rollup/plugin-node-resolve";
import typescript from "@rollup/plugin-typescript";
import path from "node:path";
import { fileURLToPath } from "node:url";

const outDir = process.env.TARNWICK_PLUGIN_OUT || "dist/bin";
const here = path.dirname(fileURLToPath(import.meta.url));

// The SDK's logger writes into the plug-in's own folder, which the program
// rebuilds at every start: its module is replaced by src/log-file.ts, which
// writes beside that folder. The build fails if the SDK no longer imports
// the module from where it did, so that an SDK update cannot undo this
// without notice.
function sdkLogRedirect() {
    const sdkLogging = path.join(here, "node_modules/@elgato/streamdeck/dist/plugin/logging/index.js");
    let replaced = 0;
    return {
        name: "sdk-log-redirect",
        resolveId(source, importer) {
            if (!importer || !source.startsWith(".")) return null;
            if (path.resolve(path.dirname(importer), source) !== sdkLogging) return null;
            replaced += 1;
            return path.join(here, "src/log-file.ts");
        },
        buildEnd(error) {
            if (!error && replaced === 0) this.error(`the SDK no longer imports ${sdkLogging}; see sdkLogRedirect`);
        },
    };
}

export default {
    input: "src/plugin.ts",
    output: {
        file: `${outDir}/plugin.js`,
        format: "es",
        sourcemap: false,
    },
    plugins: [
        sdkLogRedirect(),
        typescript({ noEmit: false, noEmitOnError: true, outDir: undefined, declaration: false }),
        // The node build of ws, not its browser stub.
        nodeResolve({ browser: false, exportConditions: ["node"], preferBuiltins: true }),
        commonjs(),
        {
            // The bundle is an ES module: the package.json beside it says so
            // to the Node.js that Stream Deck starts.
            name: "module-package-file",
            generateBundle() {
                this.emitFile({ type: "asset", fileName: "package.json", source: '{ "type": "module" }\n' });
            },
        },
    ],
    onwarn(warning, warn) {
        // ws requires its optional native helpers inside try/catch.
        if (warning.code === "UNRESOLVED_IMPORT" && /^(bufferutil|utf-8-validate)$/.test(warning.exporter ?? "")) return;
        // The SDK's compiled TypeScript rewrites `this` at module level.
        if (warning.code === "THIS_IS_UNDEFINED") return;
        warn(warning);
    },
};
