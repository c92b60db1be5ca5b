import { SingletonAction, type KeyDownEvent } from "@elgato/streamdeck";

import type { ProgramEndpoint } from "./endpoint.js";
import type { Log } from "./log.js";

/**
 * The plug-in's seven actions: the UUID the manifest gives each (Stream
 * Deck's own, in the store's form: lowercase, hyphens) and the action
 * identifier the program reads from POST /streamdeck/events, which keeps the
 * program's underscores.
 */
export const ACTIONS = [
    { manifestId: "com.quenfall.tarnwick.mute-alerts", wireId: "com.quenfall.tarnwick.mute_alerts" },
    { manifestId: "com.quenfall.tarnwick.unmute-alerts", wireId: "com.quenfall.tarnwick.unmute_alerts" },
    { manifestId: "com.quenfall.tarnwick.toggle-alerts", wireId: "com.quenfall.tarnwick.toggle_alerts" },
    { manifestId: "com.quenfall.tarnwick.skip-alert", wireId: "com.quenfall.tarnwick.skip_alert" },
    { manifestId: "com.quenfall.tarnwick.pause-alerts", wireId: "com.quenfall.tarnwick.pause_alerts" },
    { manifestId: "com.quenfall.tarnwick.resume-alerts", wireId: "com.quenfall.tarnwick.resume_alerts" },
    { manifestId: "com.quenfall.tarnwick.increment-counter", wireId: "com.quenfall.tarnwick.increment_counter" },
] as const;

export type ActionIds = (typeof ACTIONS)[number];

/** The key action as the program reads it from POST /streamdeck/events. */
export type KeyActionDocument = {
    action: string;
    context: string;
    device: string;
    event: "keyDown";
    payload: {
        coordinates: { column: number; row: number };
        isInMultiAction: boolean;
        /** Any JSON value. */
        settings: unknown;
    };
};

export function keyActionDocument(ev: KeyDownEvent, wireId: string): KeyActionDocument {
    const payload = ev.payload;
    const inMultiAction = payload.isInMultiAction === true;
    // Inside a multi-action Stream Deck gives no position; the program needs
    // one but looks only at the action, so the top-left key stands in.
    const coordinates = !inMultiAction && "coordinates" in payload && payload.coordinates ? payload.coordinates : undefined;
    return {
        action: wireId,
        context: ev.action.id,
        device: ev.action.device.id,
        event: "keyDown",
        payload: {
            coordinates: { column: coordinates?.column ?? 0, row: coordinates?.row ?? 0 },
            isInMultiAction: inMultiAction,
            settings: payload.settings ?? {},
        },
    };
}

// A press still waiting for the one before it after this long is dropped.
const PRESS_STALE_MS = 1_000;

/**
 * Hands each key press to the program at once, in the order they were made:
 * one request at a time, since the program may hand requests that overlap to
 * the page in either order, and the actions of a multi-action come all
 * together. A press the program did not take gets the key's alert and a log
 * line, and is dropped: a streamer who presses "skip alert" wants it now or
 * not at all, so nothing is kept for later, and a press that had to wait
 * behind a slow one for more than a second is dropped the same way.
 */
export class KeyPressForwarder {
    #last: Promise<void> = Promise.resolve();

    constructor(
        private readonly endpoint: ProgramEndpoint,
        private readonly log: Log,
    ) {}

    keyDown(ev: KeyDownEvent, wireId: string): Promise<void> {
        const pressed = performance.now();
        const document = keyActionDocument(ev, wireId);
        this.#last = this.#last
            .then(() => this.#forward(ev, document, pressed))
            .catch((error: unknown) => void this.log.error("Key press failed", error));
        return this.#last;
    }

    async #forward(ev: KeyDownEvent, document: KeyActionDocument, pressed: number): Promise<void> {
        const waited = performance.now() - pressed;
        const result =
            waited > PRESS_STALE_MS
                ? { ok: false as const, reason: `dropped after waiting ${Math.round(waited)} ms behind a slow press` }
                : await this.endpoint.post("/streamdeck/events", document);
        if (result.ok) return;
        this.log.error(`Key press ${document.action} did not reach Tarnwick: ${result.reason}`);
        try {
            await ev.action.showAlert();
        } catch (error) {
            this.log.error("Could not show the alert on the key", error);
        }
    }
}

/** One of the seven actions: its key presses go to the program, its key releases nowhere. */
export class ForwardedAction extends SingletonAction {
    override readonly manifestId: string;
    readonly #wireId: string;

    constructor(
        ids: ActionIds,
        private readonly forwarder: KeyPressForwarder,
    ) {
        super();
        this.manifestId = ids.manifestId;
        this.#wireId = ids.wireId;
    }

    override onKeyDown(ev: KeyDownEvent): Promise<void> {
        return this.forwarder.keyDown(ev, this.#wireId);
    }
}
