// Writes a small but varied Codex data folder (title index, live and archived session files) and
// working folders with files, for the end-to-end test and for looking at the page by hand.
//
//   node tests/e2e/fixture.mjs DIR [TASKS]   ->  DIR/codex, DIR/work

import { appendFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const TITLES = [
  "Straßenbahn-Fahrplan: Import der GTFS-Daten beschleunigen",
  "Refactor the billing service into smaller modules",
  "Übersetzungen für das Hilfe-Menü ergänzen",
  "Fix flaky integration test in CI (timeouts on ARM runners)",
  "Dokumentation: Architekturüberblick & Datenfluss",
  "Migrate build to CMake presets and Ninja",
  "Größenberechnung der Arbeitsordner prüfen",
  "Investigate memory growth in the indexer after 10k files",
  "Release-Notizen 0.9 vorbereiten; Changelog aufräumen",
  "Add dark mode to the settings dialog",
  "Datenbank-Schema v3 <Migration> mit \"Rollback\"",
  "Port the PDF renderer to the new font engine",
  "Kundenfeedback auswerten und Tickets anlegen",
  "Speed up startup by lazy-loading plugins",
  "Sicherheitsprüfung der Upload-Funktion",
  "Write property tests for the date parser",
];
const FOLDERS = ["billing", "tram", "docs", "indexer", "renderer", "tram/gtfs", "website", "tools"];
// The models of the turns; the last one has no price in the price table.
const MODELS = ["gpt-5", "gpt-5-codex", "gpt-5-mini", "local-llm"];

// A small deterministic random source, so every run writes the same folder.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

export function writeFixture(dir, taskCount = 40) {
  const rand = random(42);
  const codex = join(dir, "codex");
  const work = join(dir, "work");
  mkdirSync(codex, { recursive: true });
  for (const [i, folder] of FOLDERS.entries()) {
    const base = join(work, folder);
    mkdirSync(join(base, "src"), { recursive: true });
    for (let f = 0; f < 3 + i; f++) writeFileSync(join(base, "src", `file${f}.txt`), "x".repeat(Math.floor(rand() * 400000) + 100));
  }
  const index = [];
  const tasks = [];
  for (let i = 0; i < taskCount; i++) {
    const hex = i.toString(16).padStart(4, "0");
    const id = `0195a3c4-${hex}-7aaa-8bbb-0123456789ab`;
    const title = i < TITLES.length ? TITLES[i] : `${TITLES[i % TITLES.length].split(" ")[0]} – Aufgabe ${i + 1}`;
    const day = 1 + (i % 27);
    const month = 1 + (i % 11);
    const stamp = `2025-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}T${String(8 + (i % 12)).padStart(2, "0")}:${String((i * 7) % 60).padStart(2, "0")}:00`;
    index.push(JSON.stringify({ id, thread_name: title, updated_at: `${stamp}Z` }));
    const archived = i % 5 === 3;
    const folder = i % 7 === 6 ? null : join(work, FOLDERS[i % FOLDERS.length]);
    const window = 272000;
    const levels = [0.2, 0.6, 0.8, 0.95];
    const contextTokens = Math.floor(window * (levels[i % 4] + rand() * 0.04));
    const total = Math.floor(50000 + rand() * 8000000);
    const lines = [
      JSON.stringify({ timestamp: `${stamp}.000Z`, type: "session_meta", payload: folder ? { id, cwd: folder } : { id } }),
      JSON.stringify({ timestamp: `${stamp}.010Z`, type: "turn_context", payload: { model: MODELS[i % MODELS.length] } }),
    ];
    // A first count the day before (when there is one), so the usage spreads over two days.
    const usage = (share) => ({
      input_tokens: Math.floor(total * 0.8 * share),
      cached_input_tokens: Math.floor(total * 0.5 * share),
      output_tokens: Math.floor(total * 0.15 * share),
      reasoning_output_tokens: Math.floor(total * 0.05 * share),
      total_tokens: Math.floor(total * share),
    });
    if (day > 1) {
      const before = `2025-${String(month).padStart(2, "0")}-${String(day - 1).padStart(2, "0")}T12:00:00.000Z`;
      lines.push(JSON.stringify({ timestamp: before, type: "event_msg", payload: { type: "token_count", info: { total_token_usage: usage(0.4), last_token_usage: usage(0.4), model_context_window: window } } }));
    }
    // Filler conversation so the session files differ in size.
    const filler = Math.floor(rand() * rand() * 2500);
    for (let k = 0; k < filler; k++)
      lines.push(JSON.stringify({ timestamp: `${stamp}.100Z`, type: "response_item", payload: { type: "message", role: "assistant", content: [{ type: "output_text", text: "Zwischenstand ".repeat(40) }] } }));
    lines.push(
      JSON.stringify({
        timestamp: `${stamp}.500Z`,
        type: "event_msg",
        payload: {
          type: "token_count",
          info: {
            total_token_usage: usage(1),
            last_token_usage: { input_tokens: contextTokens, cached_input_tokens: 0, output_tokens: 100, reasoning_output_tokens: 0, total_tokens: contextTokens },
            model_context_window: window,
          },
        },
      }),
    );
    const sessions = join(codex, archived ? "archived_sessions" : join("sessions", "2025", String(month).padStart(2, "0"), String(day).padStart(2, "0")));
    mkdirSync(sessions, { recursive: true });
    writeFileSync(join(sessions, `rollout-${stamp.replace(/:/g, "-")}-${id}.jsonl`), lines.join("\n") + "\n");
    tasks.push({ id, title, archived });
  }
  writeFileSync(join(codex, "session_index.jsonl"), index.join("\n") + "\n");
  return { codex, work, tasks };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dir = process.argv[2];
  if (!dir) {
    console.error("usage: node tests/e2e/fixture.mjs DIR [TASKS]");
    process.exit(2);
  }
  const { codex, work } = writeFixture(dir, Number(process.argv[3] ?? 40));
  writeRateLimitTasks(codex, work);
  console.log(codex);
}

// Two tasks of a ChatGPT plan whose token counts carry rate-limit snapshots, timed around `now`
// so their windows are current: a 5-hour window that reset an hour ago and is rising again (the
// tasks take turns, so both consume), a weekly window, and a second limit family that blocks.
export function writeRateLimitTasks(codex, work, now = Date.now()) {
  const minute = 60_000;
  const at = (minutes) => new Date(now + minutes * minute);
  const unix = (minutes) => Math.floor((now + minutes * minute) / 1000);
  const tasks = [
    { id: "0195a3c4-fff0-7aaa-8bbb-0123456789ab", title: "Rate-Limits: Tempo der Woche messen", folder: "tram", start: -400 },
    { id: "0195a3c4-fff1-7aaa-8bbb-0123456789ab", title: "Rate limits: second task on the plan", folder: "billing", start: -70 },
  ];
  const window = (used, minutes, resetsAt) => ({ used_percent: used, window_minutes: minutes, resets_at: resetsAt });
  const codexLimits = (five, week, fiveResets) => ({
    limit_id: "codex",
    limit_name: null,
    primary: window(five, 300, fiveResets),
    secondary: window(week, 10080, unix(3 * 1440)),
    plan_type: "plus",
    rate_limit_reached_type: null,
  });
  // [task, minutes from now, rate_limits]
  const counts = [
    [0, -360, codexLimits(70, 20, unix(-60))],
    [0, -330, codexLimits(80, 22, unix(-60))],
    [0, -80, codexLimits(6, 25, unix(220))],
    [1, -60, codexLimits(12, 27, unix(220))],
    [0, -40, codexLimits(20, 30, unix(220))],
    [1, -20, codexLimits(26, 31, unix(220))],
    [1, -15, { limit_id: "codex_bengalfox", limit_name: "GPT-5.3-Codex-Spark", primary: window(100, 300, unix(50)), secondary: null, plan_type: "plus", rate_limit_reached_type: "rate_limit_reached" }],
    [0, -5, codexLimits(33, 33, unix(220))],
  ];
  const index = [];
  for (const [n, task] of tasks.entries()) {
    const started = at(task.start);
    const stamp = started.toISOString().slice(0, 19);
    const lines = [
      JSON.stringify({ timestamp: started.toISOString(), type: "session_meta", payload: { id: task.id, cwd: join(work, task.folder) } }),
      JSON.stringify({ timestamp: started.toISOString(), type: "turn_context", payload: { model: "gpt-5" } }),
    ];
    let total = 0;
    for (const [owner, minutes, limits] of counts) {
      if (owner !== n) continue;
      total += 40_000;
      const usage = { input_tokens: (total / 10) * 9, cached_input_tokens: total / 2, output_tokens: total / 10, reasoning_output_tokens: total / 50, total_tokens: total };
      const info = { total_token_usage: usage, last_token_usage: { ...usage, input_tokens: 30_000, total_tokens: 31_000 }, model_context_window: 272000 };
      lines.push(JSON.stringify({ timestamp: at(minutes).toISOString(), type: "event_msg", payload: { type: "token_count", info, rate_limits: limits } }));
    }
    const [y, mo, d] = [started.getUTCFullYear(), started.getUTCMonth() + 1, started.getUTCDate()].map((v) => String(v).padStart(2, "0"));
    const sessions = join(codex, "sessions", y, mo, d);
    mkdirSync(sessions, { recursive: true });
    writeFileSync(join(sessions, `rollout-${stamp.replace(/:/g, "-")}-${task.id}.jsonl`), lines.join("\n") + "\n");
    index.push(JSON.stringify({ id: task.id, thread_name: task.title, updated_at: at(-5).toISOString() }));
  }
  appendFileSync(join(codex, "session_index.jsonl"), index.join("\n") + "\n");
  return tasks;
}
