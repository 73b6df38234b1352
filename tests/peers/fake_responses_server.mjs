// A stand-in for a model provider's Responses API on 127.0.0.1, so the real Codex CLI runs offline.
// Every POST /v1/responses is answered with a short server-sent-event stream: response.created,
// one assistant message (response.output_item.done) and response.completed with token usage.
// Prints "PORT <n>" on its first line of output; logs one JSON line per request to the file
// named as its first argument, if any.
import { appendFileSync } from "node:fs";
import http from "node:http";

const logFile = process.argv[2];
let counter = 0;

function log(entry) {
  if (logFile) appendFileSync(logFile, JSON.stringify(entry) + "\n");
}

function event(res, type, payload) {
  res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...payload })}\n\n`);
}

// The request's input as one text, to tell a compaction request from an ordinary turn.
function inputText(body) {
  try {
    return JSON.stringify(JSON.parse(body).input ?? "");
  } catch {
    return "";
  }
}

const server = http.createServer((req, res) => {
  let body = "";
  req.setEncoding("utf8");
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    const n = ++counter;
    log({ n, method: req.method, url: req.url, bytes: body.length });
    if (req.method !== "POST" || !req.url.endsWith("/responses")) {
      res.writeHead(404, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { message: `fake server: no ${req.method} ${req.url}` } }));
      return;
    }
    const input = inputText(body);
    const summary = /summar|compact|checkpoint/i.test(input);
    const text = summary
      ? `FAKE SUMMARY ${n}: the user said hello and the assistant answered.`
      : `Fake answer ${n}.`;
    const id = `resp_fake_${n}`;
    const inputTokens = 1000 + Math.floor(body.length / 4);
    const outputTokens = 20 + n;
    res.writeHead(200, {
      "content-type": "text/event-stream",
      "cache-control": "no-cache",
      connection: "close",
    });
    event(res, "response.created", { response: { id } });
    event(res, "response.output_item.done", {
      output_index: 0,
      item: {
        type: "message",
        id: `msg_fake_${n}`,
        role: "assistant",
        status: "completed",
        content: [{ type: "output_text", text, annotations: [] }],
      },
    });
    event(res, "response.completed", {
      response: {
        id,
        usage: {
          input_tokens: inputTokens,
          input_tokens_details: { cached_tokens: 0 },
          output_tokens: outputTokens,
          output_tokens_details: { reasoning_tokens: 0 },
          total_tokens: inputTokens + outputTokens,
        },
      },
    });
    res.end();
  });
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});

for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(0));
