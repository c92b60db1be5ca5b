// Helpers of the end-to-end test pages: report a result to the page server,
// and wait for a condition.
function report(name, data) {
    return fetch("/report/" + name, { method: "POST", body: JSON.stringify(data) });
}

function waitFor(condition, timeoutMs) {
    return new Promise((resolve, reject) => {
        const started = Date.now();
        (function check() {
            if (condition()) return resolve();
            if (Date.now() - started > (timeoutMs || 10000)) return reject("timed out");
            setTimeout(check, 20);
        })();
    });
}

function errorText(error) {
    return typeof error === "string" ? error : String(error);
}

function param(name) {
    return new URLSearchParams(location.search).get(name);
}
