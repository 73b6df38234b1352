// A small HTTP server on 127.0.0.1 for the feed's tests, answering for one data file as the
// program's server does: an ETag of the bytes, 304 for the version named in If-None-Match, 404
// while the file is missing. Plain JavaScript, as the type check knows no Node modules.

import { createHash } from "node:crypto";
import { createServer } from "node:http";

export class DataServer {
  content = null; // the file's bytes, or null while it is missing
  tags = true; // false: a server that sends no ETag
  mode = "serve"; // "error": 503 for everything; "drop": the connection is closed unanswered
  seen = []; // { ifNoneMatch } of every request, in order
  url = "";
  #held = [];
  #holding = false;
  #server = createServer((request, response) => this.#answer(request, response));

  async listen() {
    await new Promise((done) => this.#server.listen(0, "127.0.0.1", done));
    this.url = `http://127.0.0.1:${this.#server.address().port}/tasks.json`;
  }

  async close() {
    this.#server.closeAllConnections();
    await new Promise((done) => this.#server.close(() => done()));
  }

  // Answers wait until release(), so a test can start a second check while one is under way.
  hold() {
    this.#holding = true;
  }

  release() {
    this.#holding = false;
    for (const answer of this.#held.splice(0)) answer();
  }

  heldCount() {
    return this.#held.length;
  }

  #answer(request, response) {
    const header = request.headers["if-none-match"];
    this.seen.push({ ifNoneMatch: typeof header === "string" ? header : null });
    // The version is taken as the request arrives, as the server reads the file then.
    const content = this.content;
    const send = () => {
      if (this.mode === "drop") return request.socket.destroy();
      if (this.mode === "error") return response.writeHead(503, { "Content-Type": "text/plain" }).end("busy");
      if (content === null) return response.writeHead(404, { "Content-Type": "text/html" }).end("<p>Lokale Datendatei fehlt</p>");
      const tag = `"${createHash("sha1").update(content).digest("hex")}"`;
      if (this.tags && header === tag) return response.writeHead(304, { ETag: tag, "Cache-Control": "no-cache" }).end();
      response.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-cache", ...(this.tags ? { ETag: tag } : {}) }).end(content);
    };
    if (this.#holding) this.#held.push(send);
    else send();
  }
}
