// Things that arrive one by one (messages, requests, reports), and waiting
// for them without polling.
export class Arrivals {
    items = [];
    #waiters = [];

    constructor(what) {
        this.what = what;
    }

    push(item) {
        this.items.push(item);
        for (const waiter of [...this.#waiters]) waiter.check();
    }

    /** Waits until check() gives a value (tried now and after each arrival), and gives it. */
    until(check, { timeoutMs = 15_000, what = "it", detail = () => "" } = {}) {
        const now = check();
        if (now) return Promise.resolve(now);
        return new Promise((resolve, reject) => {
            const waiter = {
                check: () => {
                    const value = check();
                    if (!value) return;
                    this.#drop(waiter);
                    clearTimeout(timer);
                    resolve(value);
                },
            };
            const timer = setTimeout(() => {
                this.#drop(waiter);
                reject(new Error(`${this.what}: no ${what} in ${timeoutMs} ms${detail()}`));
            }, timeoutMs);
            this.#waiters.push(waiter);
        });
    }

    /** The first item at or after index since that matches. */
    waitFor(match, { since = 0, ...options } = {}) {
        return this.until(() => this.items.slice(since).find(match), options);
    }

    #drop(waiter) {
        this.#waiters = this.#waiters.filter((w) => w !== waiter);
    }
}
