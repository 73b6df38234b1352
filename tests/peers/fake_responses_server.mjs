// A stand-in for a model provider's Responses API on 127.0.0.1, so the real Codex CLI runs offline.
// Every POST /v1/responses is answered with a short server-sent-event stream: response.created,
// one assistant message (response.output_item.done) and response.completed with token usage.
// Prints "PORT <n>" on its first line of output; logs one JSON line per request to the file
// named as its first argument, if any.
//
// Rate limits: a second argument names a JSON file, read again on every request, holding a list of
// answers' rate-limit parts. The n-th request since the file last changed takes entry n-1 (the
// last one once the list runs out):
// {"headers": {"x-codex-primary-used-percent": "13", …}} adds those headers to the answer, as the
// real service does; with "status": 429 the request is refused with a usage_limit_reached error
// carrying the headers. A missing file or an empty list adds nothing.
import { appendFileSync, readFileSync } from "node:fs";
import http from "node:http";

const logFile = process.argv[2];
const limitsFile = process.argv[3];
let counter = 0;
let limitsText = null;
let limitsServed = 0;

function nextLimits() {
  if (!limitsFile) return {};
  let text;
  try {
    text = readFileSync(limitsFile, "utf8");
  } catch {
    return {};
  }
  if (text !== limitsText) {
    limitsText = text;
    limitsServed = 0;
  }
  try {
    const list = JSON.parse(text);
    if (!Array.isArray(list) || list.length === 0) return {};
    return list[Math.min(++limitsServed, list.length) - 1] ?? {};
  } catch {
    return {};
  }
}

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
    const limits = nextLimits();
    if (limits.status === 429) {
      res.writeHead(429, { "content-type": "application/json", ...(limits.headers ?? {}) });
      res.end(
        JSON.stringify({
          error: { type: "usage_limit_reached", message: "The usage limit has been reached", plan_type: "plus" },
        }),
      );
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
      ...(limits.headers ?? {}),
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
