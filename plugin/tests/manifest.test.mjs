// The shipped plug-in folder against Stream Deck's published manifest
// schema, with the schema's file checks done for real: every path the
// manifest names is a file of the folder, and every image has the size the
// schema asks for (its @2x twin, where there is one, twice that).
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { test } from "node:test";
import Ajv from "ajv";

import { SHIPPED_PLUGIN } from "./support/desktop.mjs";

const require = createRequire(import.meta.url);
const schema = require("@elgato/schemas/streamdeck/plugins/manifest.json");

const manifest = JSON.parse(fs.readFileSync(path.join(SHIPPED_PLUGIN, "manifest.json"), "utf8"));

// Width and height from a PNG's header chunk.
function pngSize(file) {
    const bytes = fs.readFileSync(file);
    assert.equal(bytes.toString("latin1", 12, 16), "IHDR", `${file} is no PNG`);
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The file a manifest path names: as written, or with one of the extensions added.
function resolveFile(root, name, rule) {
    if (rule === true || rule.includeExtension) {
        const file = path.join(root, name);
        const extensionOk = rule === true || rule.extensions.some((e) => name.endsWith(e));
        return extensionOk && fs.statSync(file, { throwIfNoEntry: false })?.isFile() ? file : undefined;
    }
    for (const extension of rule.extensions) {
        const file = path.join(root, name + extension);
        if (fs.statSync(file, { throwIfNoEntry: false })?.isFile()) return file;
    }
    return undefined;
}

function validator(root) {
    const ajv = new Ajv({ allErrors: true, strictTypes: false });
    ajv.addKeyword({ keyword: "markdownDescription", schemaType: "string" });
    ajv.addKeyword({ keyword: "errorMessage", schemaType: "string" });
    ajv.addKeyword({
        keyword: "filePath",
        type: "string",
        schemaType: ["boolean", "object"],
        validate: function filePath(rule, name) {
            if (rule === false || resolveFile(root, name, rule)) return true;
            filePath.errors = [{ keyword: "filePath", message: `names no file of the plug-in folder: ${name}`, params: {} }];
            return false;
        },
    });
    ajv.addKeyword({
        keyword: "imageDimensions",
        type: "string",
        schemaType: "array",
        validate: function imageDimensions([width, height], name) {
            const problems = [];
            for (const [file, scale] of [[`${name}.png`, 1], [`${name}@2x.png`, 2]]) {
                const full = path.join(root, file);
                if (!fs.existsSync(full)) continue;
                const [w, h] = pngSize(full);
                if (w !== width * scale || h !== height * scale)
                    problems.push(`${file} is ${w}x${h}, not ${width * scale}x${height * scale}`);
            }
            imageDimensions.errors = problems.map((message) => ({ keyword: "imageDimensions", message, params: {} }));
            return problems.length === 0;
        },
    });
    return ajv.compile(schema);
}

test("the manifest is valid for Stream Deck's SDK version 2, files and image sizes included", () => {
    const validate = validator(SHIPPED_PLUGIN);
    assert.ok(validate(manifest), JSON.stringify(validate.errors, null, 2));
});

test("the shipped plug-in folder holds only the manifest, the images and the program", () => {
    // Every installation copies this folder: the tests and benchmarks run
    // the plug-in from copies, and its log goes beside the folder it runs in.
    assert.deepEqual(fs.readdirSync(SHIPPED_PLUGIN).sort(), ["bin", "images", "manifest.json"]);
    assert.deepEqual(fs.readdirSync(path.join(SHIPPED_PLUGIN, "bin")).sort(), ["package.json", "plugin.js"]);
});

test("the validation catches a missing program and a wrong image size", (t) => {
    // The same checks on a damaged copy: they must find what is wrong.
    const root = fs.mkdtempSync(path.join(SHIPPED_PLUGIN, "..", "..", "manifest-check-"));
    t.after(() => fs.rmSync(root, { recursive: true, force: true }));
    fs.cpSync(SHIPPED_PLUGIN, root, { recursive: true });
    fs.rmSync(path.join(root, "bin", "plugin.js"));
    fs.copyFileSync(path.join(root, "images", "plugin.png"), path.join(root, "images", "category.png"));
    const validate = validator(root);
    assert.equal(validate(manifest), false);
    const messages = validate.errors.map((e) => `${e.instancePath} ${e.message}`).join("\n");
    assert.match(messages, /\/CodePath names no file of the plug-in folder: bin\/plugin\.js/);
    assert.match(messages, /\/CategoryIcon images\/category\.png is 256x256, not 28x28/);
});

test("the manifest runs the bundled program on Node.js 20 and names the program's seven actions", () => {
    assert.equal(manifest.UUID, "com.quenfall.tarnwick");
    assert.equal(manifest.CodePath, "bin/plugin.js");
    assert.equal(manifest.SDKVersion, 2);
    assert.deepEqual(manifest.Nodejs, { Version: "20" });
    assert.deepEqual(manifest.OS.map((os) => os.Platform).sort(), ["mac", "windows"]);
    // Stream Deck's UUIDs of the actions are in the store's form (hyphens);
    // the plug-in posts the program's names (underscores), which the wire
    // tests check.
    const names = ["mute-alerts", "unmute-alerts", "toggle-alerts", "skip-alert", "pause-alerts", "resume-alerts", "increment-counter"];
    assert.deepEqual(manifest.Actions.map((a) => a.UUID), names.map((n) => `${manifest.UUID}.${n}`));
    // The store's validator rejects a URL that does not resolve, and the
    // hosted origin is known only when a release is built.
    assert.equal(manifest.URL, undefined);
    for (const action of manifest.Actions) {
        assert.deepEqual(action.Controllers, ["Keypad"], action.UUID);
        assert.equal(action.States.length, 1, action.UUID);
    }
    // The bundle is an ES module, and says so to the Node.js that runs it.
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(SHIPPED_PLUGIN, "bin", "package.json"), "utf8")), { type: "module" });
});
