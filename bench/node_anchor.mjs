// The Node anchor of bench/http.sh: Node's own http module answering a key
// press as the program does, with the body read whole and parsed by
// JSON.parse, on a free loopback port, which it prints once listening.
import http from "node:http";

const answer = JSON.stringify({ status: "OK" });
const server = http.createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
        let status = 200;
        if (request.method !== "POST" || request.url !== "/streamdeck/events") {
            status = 404;
        } else {
            try {
                const press = JSON.parse(Buffer.concat(chunks).toString("utf8"));
                if (typeof press.action !== "string") status = 400;
            } catch {
                status = 400;
            }
        }
        response.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(answer) });
        response.end(answer);
    });
});
server.keepAliveTimeout = 5000;
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
