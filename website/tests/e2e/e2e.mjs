// End-to-end test of the local website: tarnwell-cli scans a generated Codex folder, mirrors it
// and serves the built page with our own C++ server; Debian's Chromium, driven by playwright-core,
// loads the page, checks the table against the mirrored data, sorts, filters, reloads, follows
// data files rewritten under it without a reload, switches the language and takes screenshots.
//
//   TARNWELL_CLI=build/tarnwell-cli node tests/e2e/e2e.mjs [screenshot folder]

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { writeFixture, writeRateLimitTasks } from "./fixture.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const site = resolve(here, "..", "..");
const repo = resolve(site, "..");
const cli = resolve(process.env.TARNWELL_CLI ?? join(repo, "build", "tarnwell-cli"));
const shots = resolve(process.argv[2] ?? join(repo, "build", "website-e2e"));
const browserPath = process.env.TARNWELL_CHROMIUM ?? "/usr/bin/chromium";

let passed = 0;
let failed = 0;
async function step(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split("\n").join("\n  ")}`);
  }
}

// The same folding as the page, written independently: upper then lower case.
const fold = (text) => text.toUpperCase().toLowerCase();
function codePointOrder(a, b) {
  const x = [...a].map((c) => c.codePointAt(0));
  const y = [...b].map((c) => c.codePointAt(0));
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

const work = mkdtempSync(join(tmpdir(), "tarnwell-e2e-"));
const program = join(work, "program");
mkdirSync(join(program, "website"), { recursive: true });
cpSync(join(site, "static"), join(program, "website", "static"), { recursive: true });
// The price table of the usage view's cost estimate, as an installed program folder has it.
cpSync(join(repo, "assets", "prices.json"), join(program, "assets", "prices.json"));
const { codex, work: workFolders } = writeFixture(work, 40);
// Two tasks whose counts carry rate limits, timed around now, for the limits view.
const limitTasks = writeRateLimitTasks(codex, workFolders);
const preferred = 40000 + Math.floor(Math.random() * 20000);

const server = spawn(cli, ["website", "--no-browser", "--port", String(preferred), "--codex-root", codex, "--cache", join(work, "cache.json")], {
  env: { ...process.env, TARNWELL_PROGRAM_DIR: program, TARNWELL_LANGUAGE: "de" },
  stdio: ["ignore", "pipe", "pipe"],
});
let serverErrors = "";
server.stderr.on("data", (chunk) => (serverErrors += chunk));
const exited = new Promise((done) => server.on("exit", (code, signal) => done({ code, signal })));

const url = await new Promise((done, fail) => {
  const lines = createInterface({ input: server.stdout });
  const timer = setTimeout(() => fail(new Error("tarnwell-cli website printed no address")), 120000);
  lines.on("line", (line) => {
    if (line.startsWith("Local website: ")) {
      clearTimeout(timer);
      done(line.slice("Local website: ".length));
    }
  });
  server.on("exit", () => fail(new Error(`tarnwell-cli website ended early: ${serverErrors}`)));
});
console.log(`# server ${url}`);
// What the program hands out: 127.0.0.1 (where it listens) and the secret of this run.
const handedOut = /^http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{48})$/.exec(url);
const origin = handedOut ? new URL(url).origin : null;

const dataFile = join(program, "data", "website", "tasks.json");
const snapshot = JSON.parse(readFileSync(dataFile, "utf8"));

const browser = await chromium.launch({
  executablePath: browserPath,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const context = await browser.newContext({ locale: "de-DE", viewport: { width: 1440, height: 900 } });
const page = await context.newPage();
const problems = [];
page.on("console", (m) => {
  if (m.type() === "error") problems.push(`console: ${m.text()}`);
});
page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
const foreign = [];
page.on("request", (r) => {
  const host = new URL(r.url()).hostname;
  if (!["localhost", "127.0.0.1"].includes(host) && !r.url().startsWith("data:")) foreign.push(r.url());
});

// A screenshot of the whole page in a window as tall as the page: Chromium's full-page capture
// loses the sticky table heading.
async function shoot(name, width) {
  for (let i = 0; i < 3; i++) {
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width, height });
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(shots, name) });
  await page.setViewportSize({ width, height: 900 });
}

const rows = () => page.locator("#tasks tbody tr[data-task-id]");
const column = (name) => page.$$eval(`#tasks tbody tr[data-task-id] td.col-${name}`, (cells) => cells.map((c) => c.textContent.trim()));
const statusLine = () => page.locator("#visible-status").textContent();

try {
  await step("the address names 127.0.0.1 and carries a secret; without it nothing is served", async () => {
    assert.ok(handedOut, `address ${url}`);
    for (const path of ["/", "/tasks.json", "/usage.json", "/limits.json", `/?token=${"0".repeat(48)}`]) {
      const response = await fetch(origin + path, { redirect: "manual" });
      assert.equal(response.status, 403, path);
      const body = await response.text();
      assert.ok(body.includes("tarnwell-cli website"), body);
      assert.ok(!body.includes(snapshot.tasks[0].title), path);
    }
    // A browser without the address sees the page that says how to open the site.
    const stranger = await browser.newContext();
    const response = await (await stranger.newPage()).goto(origin + "/tasks.json");
    assert.equal(response.status(), 403);
    assert.deepEqual(await stranger.cookies(), []);
    await stranger.close();
  });

  await step("page loads in German and shows every mirrored task in the result's order", async () => {
    await page.goto(url);
    await page.waitForSelector("#tasks tbody tr[data-task-id]");
    // The secret moved into a cookie that scripts cannot read and other sites cannot send.
    assert.equal(page.url(), origin + "/");
    const cookies = await context.cookies();
    assert.equal(cookies.length, 1);
    assert.equal(cookies[0].value, handedOut[2]);
    assert.equal(cookies[0].httpOnly, true);
    assert.equal(cookies[0].sameSite, "Strict");
    assert.equal(await page.evaluate(() => document.cookie), "");
    assert.equal(await page.getAttribute("html", "lang"), "de");
    assert.equal(await rows().count(), snapshot.tasks.length);
    assert.deepEqual(
      await page.$$eval("#tasks tbody tr[data-task-id]", (r) => r.map((x) => x.dataset.taskId)),
      snapshot.tasks.map((t) => t.task_id),
    );
    assert.match(await statusLine(), new RegExp(`^${snapshot.tasks.length} von ${snapshot.tasks.length} Aufgaben sichtbar · \\d+ Hauptordner`));
  });

  await step("cells match the program's own texts", async () => {
    // storage_human, total_tokens_human and context_tokens_human come from the C++ formatters.
    assert.deepEqual(await column("title"), snapshot.tasks.map((t) => t.title));
    assert.deepEqual(await column("storage"), snapshot.tasks.map((t) => t.storage_human));
    assert.deepEqual(await column("tokens"), snapshot.tasks.map((t) => t.total_tokens_human));
    assert.deepEqual(await column("context"), snapshot.tasks.map((t) => t.context_tokens_human));
    assert.deepEqual(await column("workspace_size"), snapshot.tasks.map((t) => t.workspace_size_human || "—"));
    assert.deepEqual(await column("status"), snapshot.tasks.map((t) => (t.archived ? "Archiv" : "Live")));
    const percents = await column("percent");
    snapshot.tasks.forEach((t, i) => assert.match(percents[i], new RegExp(`^${t.context_percent.toFixed(1).replace(".", ",")} % · (niedrig|erhöht|hoch|sehr hoch)$`)));
    const activity = await column("activity");
    snapshot.tasks.forEach((t, i) => {
      const [, y, mo, d, time] = /^(\d{4})-(\d\d)-(\d\d)T(\d\d:\d\d:\d\d)/.exec(t.activity_at);
      assert.equal(activity[i], `${d}.${mo}.${y} ${time}`);
    });
    assert.equal(await page.locator("#card-tasks .value").textContent(), String(snapshot.meta.task_count));
    assert.equal(await page.locator("#card-storage .sub").textContent(), `${snapshot.meta.session_files_seen} Sitzungsdateien`);
    assert.equal(await page.locator("#tasks-view canvas").count(), 5);
    // The counters that the window shows beside the total, in the program's own grouping.
    const grouped = (n) => n.toLocaleString("de-DE");
    assert.deepEqual(await column("input"), snapshot.tasks.map((t) => grouped(t.input_tokens)));
    assert.deepEqual(await column("cache"), snapshot.tasks.map((t) => grouped(t.cached_input_tokens)));
    assert.deepEqual(await column("output"), snapshot.tasks.map((t) => grouped(t.output_tokens)));
    assert.deepEqual(await column("reasoning"), snapshot.tasks.map((t) => grouped(t.reasoning_tokens)));
    assert.equal(
      await page.locator("#tasks tfoot td.col-input").textContent(),
      grouped(snapshot.tasks.reduce((s, t) => s + t.input_tokens, 0)),
    );
  });

  await step("sorting by a heading: descending first, then ascending; titles ascending first", async () => {
    await page.click('th[data-column="tokens"]');
    const down = snapshot.tasks.map((t) => t.total_tokens).sort((a, b) => b - a);
    const shown = async () => (await column("tokens")).map((s) => Number(s.replace(/\./g, "")));
    assert.deepEqual(await shown(), down);
    assert.equal(await page.getAttribute('th[data-column="tokens"]', "aria-sort"), "descending");
    await page.click('th[data-column="tokens"]');
    assert.deepEqual(await shown(), [...down].reverse());
    await page.click('th[data-column="title"]');
    const titles = await column("title");
    for (let i = 1; i < titles.length; i++) assert.ok(codePointOrder(fold(titles[i - 1]), fold(titles[i])) <= 0, `${titles[i - 1]} before ${titles[i]}`);
    assert.deepEqual(await column("row_number"), titles.map((_, i) => String(i + 1)));
  });

  await step("filtering by text, status and context level", async () => {
    await page.fill("#search", "  STRASSE ");
    const expected = snapshot.tasks.filter((t) => fold(t.title).includes("strasse") || fold(t.workspace).includes("strasse"));
    assert.ok(expected.length > 0);
    assert.equal(await rows().count(), expected.length);
    assert.match(await statusLine(), new RegExp(`^${expected.length} von ${snapshot.tasks.length} Aufgaben sichtbar`));
    await page.fill("#search", "tram/gtfs");
    assert.equal(await rows().count(), snapshot.tasks.filter((t) => t.workspace.includes("tram/gtfs")).length);
    await page.fill("#search", "");
    await page.click('#status-filter button[data-status="archived"]');
    const archived = snapshot.tasks.filter((t) => t.archived).length;
    assert.ok(archived > 0);
    assert.equal(await rows().count(), archived);
    assert.ok((await page.locator("#tasks tfoot td.col-status").textContent()).includes(`Archiv ${archived}`));
    await page.click('#status-filter button[data-status="all"]');
    await page.selectOption("#level-filter", "sehr hoch");
    assert.equal(await rows().count(), snapshot.tasks.filter((t) => t.context_percent >= 90).length);
    await page.selectOption("#level-filter", "all");
    assert.equal(await rows().count(), snapshot.tasks.length);
  });

  await step("reload shows the data mirrored since, without caching", async () => {
    const changed = structuredClone(snapshot);
    changed.tasks[0].title = "Neu gespiegelt ✓";
    writeFileSync(`${dataFile}.e2e.tmp`, JSON.stringify(changed, null, 2) + "\n");
    renameSync(`${dataFile}.e2e.tmp`, dataFile);
    await page.click("#reload");
    await page.waitForSelector(`#tasks tbody td.col-title:has-text("Neu gespiegelt ✓")`, { timeout: 10000 });
    writeFileSync(`${dataFile}.e2e.tmp`, JSON.stringify(snapshot, null, 2) + "\n");
    renameSync(`${dataFile}.e2e.tmp`, dataFile);
    await page.click("#reload");
    await page.waitForSelector(`#tasks tbody td.col-title:has-text("${snapshot.tasks[0].title}")`);
  });

  await step("the task list follows a rewritten tasks.json by itself, in place and without a reload", async () => {
    // A reload of the page would lose this, and the reader's sort, filter and scroll positions.
    await page.evaluate(() => (window.e2eSamePage = "tasks"));
    const writeTasks = (doc) => {
      writeFileSync(`${dataFile}.e2e.tmp`, JSON.stringify(doc, null, 2) + "\n");
      renameSync(`${dataFile}.e2e.tmp`, dataFile);
    };
    await page.click('th[data-column="tokens"]');
    if ((await page.getAttribute('th[data-column="tokens"]', "aria-sort")) !== "descending") await page.click('th[data-column="tokens"]');
    await page.click('#status-filter button[data-status="live"]');
    await page.fill("#search", "a");
    const place = () =>
      page.evaluate(() => {
        const box = document.querySelector("#tasks-view .table-wrap");
        return { page: window.scrollY, table: box.scrollTop };
      });
    await page.evaluate(() => {
      document.querySelector("#tasks-view .table-wrap").scrollTop = 80;
      window.scrollTo(0, 300);
    });
    const before = await place();
    // The page asks with the tag of what it shows: an unchanged file is answered 304.
    await page.waitForResponse((r) => new URL(r.url()).pathname === "/tasks.json" && r.status() === 304, { timeout: 15000 });
    const rendered = Number(await page.evaluate(() => document.body.dataset.tasksRendered));

    const changed = structuredClone(snapshot);
    const task = changed.tasks.find((t) => !t.archived);
    task.title = "Live nachgeführt ✓";
    task.total_tokens = Math.max(...changed.tasks.map((t) => t.total_tokens)) + 1000;
    task.total_tokens_human = task.total_tokens.toLocaleString("de-DE");
    writeTasks(changed);
    await page.waitForFunction(() => document.querySelector("#tasks tbody tr[data-task-id] td.col-title")?.textContent === "Live nachgeführt ✓", null, { timeout: 15000 });
    // Drawn once, as it stood: sorted by tokens, live tasks matching "a" only, scrolled as before.
    assert.equal(await page.evaluate(() => window.e2eSamePage), "tasks");
    assert.equal(Number(await page.evaluate(() => document.body.dataset.tasksRendered)), rendered + 1);
    assert.equal(await page.getAttribute('th[data-column="tokens"]', "aria-sort"), "descending");
    assert.equal(await page.inputValue("#search"), "a");
    assert.equal(await page.getAttribute('#status-filter button[data-status="live"]', "class"), "active");
    const matching = changed.tasks.filter((t) => !t.archived && (fold(t.title).includes("a") || fold(t.workspace ?? "").includes("a")));
    assert.equal(await rows().count(), matching.length);
    assert.equal(await page.getAttribute("#tasks tbody tr[data-task-id]", "data-task-id"), task.task_id);
    assert.deepEqual(await place(), before);
    assert.match(await page.locator("#live").textContent(), /^Live · aktualisiert \d\d:\d\d:\d\d$/);

    writeTasks(snapshot);
    await page.waitForFunction(() => ![...document.querySelectorAll("#tasks tbody td.col-title")].some((td) => td.textContent === "Live nachgeführt ✓"), null, { timeout: 15000 });
    await page.fill("#search", "");
    await page.click('#status-filter button[data-status="all"]');
    assert.equal(await rows().count(), snapshot.tasks.length);
    assert.equal(await page.evaluate(() => window.e2eSamePage), "tasks");
  });

  await step("German screenshot", async () => {
    await page.click('th[data-column="storage"]');
    if ((await page.getAttribute('th[data-column="storage"]', "aria-sort")) !== "descending") await page.click('th[data-column="storage"]');
    mkdirSync(shots, { recursive: true });
    await shoot("website-de.png", 1440);
  });

  await step("English: headings, dates and texts switch; screenshot", async () => {
    await page.click('.lang button[data-lang="en"]');
    assert.equal(await page.getAttribute("html", "lang"), "en");
    assert.equal((await page.locator('th[data-column="title"]').textContent()).trim(), "Task");
    const activity = await column("activity");
    assert.match(activity[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.match(await statusLine(), new RegExp(`^${snapshot.tasks.length} of ${snapshot.tasks.length} tasks visible`));
    assert.match((await column("percent"))[0], /^\d+\.\d% · (low|elevated|high|very high)$/);
    await shoot("website-en.png", 1440);
    await shoot("website-en-narrow.png", 820);
  });

  await step("usage view: the server's usage data, grouped, filtered and priced as an estimate", async () => {
    const usageFile = join(program, "data", "website", "usage.json");
    let usage = null;
    for (let i = 0; i < 600 && usage?.status !== "ready"; i++) {
      try {
        usage = JSON.parse(readFileSync(usageFile, "utf8"));
      } catch {
        usage = null;
      }
      if (usage?.status !== "ready") await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(usage?.status, "ready");
    // Every task's usage over all days equals the counters of the task list (one file each).
    const byTask = new Map();
    for (const r of usage.rows) byTask.set(r.task_id, (byTask.get(r.task_id) ?? 0) + r.total_tokens);
    for (const t of snapshot.tasks) assert.equal(byTask.get(t.task_id), t.total_tokens, t.task_id);

    await page.click('.lang button[data-lang="de"]');
    await page.click("#nav-usage");
    assert.equal(new URL(page.url()).hash, "#usage");
    await page.waitForSelector("#usage-projects tbody tr[data-key]");
    assert.equal(await page.locator("#tasks-view").isHidden(), true);
    const projectTotals = new Map();
    for (const r of usage.rows) projectTotals.set(r.project ?? "", (projectTotals.get(r.project ?? "") ?? 0) + r.total_tokens);
    const expected = [...projectTotals.entries()].sort((a, b) => b[1] - a[1]);
    const shownTotals = await page.$$eval("#usage-projects tbody tr", (rs) => rs.map((r) => r.children[5].textContent));
    assert.deepEqual(shownTotals, expected.map(([, v]) => v.toLocaleString("de-DE")));
    // local-llm has no price: its row says so instead of 0.
    const models = await page.$$eval("#usage-models tbody tr", (rs) => rs.map((r) => [r.dataset.key, r.children[6].textContent]));
    assert.deepEqual(models.find(([m]) => m === "local-llm"), ["local-llm", "kein Preis"]);
    assert.match(models.find(([m]) => m === "gpt-5")[1], /^[\d.]+,\d\d$/);
    const germanDay = (day) => day.split("-").reverse().join(".");
    assert.match(await page.locator("#usage-prices").textContent(), new RegExp(`Schätzung nach der Preistabelle vom ${germanDay(usage.prices.date)}`));
    assert.equal(await page.locator("#chart-usage-days").count(), 1);

    // A date range and a project narrow the figures to the matching rows. The fields take the
    // site's language, not the browser's locale (German here; English below, same browser).
    const since = "2025-03-01";
    const until = "2025-05-31";
    const tokensCard = () => page.locator("#usage-card-tokens .value").textContent();
    const sum = (rows) => rows.reduce((s, r) => s + r.total_tokens, 0);
    assert.equal(await page.getAttribute("#usage-since", "placeholder"), "TT.MM.JJJJ");
    await page.fill("#usage-since", "1.3.2025");
    await page.fill("#usage-until", "31.02.2025");
    await page.press("#usage-until", "Tab");
    // A day the calendar lacks is marked and limits nothing.
    assert.equal(await page.getAttribute("#usage-until", "aria-invalid"), "true");
    assert.equal(await tokensCard(), sum(usage.rows.filter((r) => r.date >= since)).toLocaleString("de-DE"));
    await page.fill("#usage-until", germanDay(until));
    assert.equal(await page.getAttribute("#usage-until", "aria-invalid"), "false");
    const inRange = usage.rows.filter((r) => r.date >= since && r.date <= until);
    assert.equal(await tokensCard(), sum(inRange).toLocaleString("de-DE"));
    const project = expected[0][0];
    await page.selectOption("#usage-project", project);
    assert.equal(
      await page.locator("#usage-card-tokens .value").textContent(),
      sum(inRange.filter((r) => (r.project ?? "") === project)).toLocaleString("de-DE"),
    );

    // New usage data while a range and a project are chosen and a date field has the focus: the
    // figures follow without a reload, and the fields stay as the reader left them.
    await page.evaluate(() => (window.e2eSamePage = "usage"));
    await page.focus("#usage-since");
    const usageRendered = Number(await page.evaluate(() => document.body.dataset.usageRendered));
    const writeUsage = (doc) => {
      writeFileSync(`${usageFile}.e2e.tmp`, JSON.stringify(doc) + "\n");
      renameSync(`${usageFile}.e2e.tmp`, usageFile);
    };
    const more = structuredClone(usage);
    const grown = more.rows.find((r) => r.date >= since && r.date <= until && (r.project ?? "") === project);
    assert.ok(grown, "a row of the chosen project in the range");
    grown.total_tokens += 1000000;
    writeUsage(more);
    const grownSum = sum(more.rows.filter((r) => r.date >= since && r.date <= until && (r.project ?? "") === project)).toLocaleString("de-DE");
    await page.waitForFunction((text) => document.querySelector("#usage-card-tokens .value")?.textContent === text, grownSum, { timeout: 15000 });
    assert.equal(Number(await page.evaluate(() => document.body.dataset.usageRendered)), usageRendered + 1);
    assert.equal(await page.evaluate(() => window.e2eSamePage), "usage");
    assert.equal(await page.inputValue("#usage-since"), "1.3.2025");
    assert.equal(await page.inputValue("#usage-until"), germanDay(until));
    assert.equal(await page.inputValue("#usage-project"), project);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "usage-since");
    writeUsage(usage);
    await page.waitForFunction(
      (text) => document.querySelector("#usage-card-tokens .value")?.textContent === text,
      sum(inRange.filter((r) => (r.project ?? "") === project)).toLocaleString("de-DE"),
      { timeout: 15000 },
    );
    await page.selectOption("#usage-project", "");
    await shoot("usage-de.png", 1440);
    await page.click('.lang button[data-lang="en"]');
    await page.waitForSelector("#usage-projects tbody tr[data-key]");
    assert.match(await page.locator("#usage-prices").textContent(), new RegExp(`^Costs are an estimate from the price table of ${usage.prices.date}`));
    assert.equal(await page.getAttribute("#usage-since", "placeholder"), "YYYY-MM-DD");
    await page.fill("#usage-until", until);
    assert.equal(await tokensCard(), sum(usage.rows.filter((r) => r.date <= until)).toLocaleString("en-US"));
    await page.fill("#usage-until", "");
    await shoot("usage-en.png", 1440);
    await page.click('.lang button[data-lang="de"]');
    await page.click("#nav-tasks");
    await page.waitForSelector("#tasks tbody tr[data-task-id]");
  });

  await step("limits view: meters, countdown, pace, history and consumption of the worker's limits data; live updates", async () => {
    const limitsFile = join(program, "data", "website", "limits.json");
    let limits = null;
    for (let i = 0; i < 600 && limits?.status !== "ready"; i++) {
      try {
        limits = JSON.parse(readFileSync(limitsFile, "utf8"));
      } catch {
        limits = null;
      }
      if (limits?.status !== "ready") await new Promise((done) => setTimeout(done, 100));
    }
    assert.equal(limits?.status, "ready");
    // The fixture's plan: the 5-hour and weekly windows of "codex", and a second family that blocks.
    const codexFamily = limits.limits.find((f) => f.limit_id === "codex");
    assert.deepEqual(codexFamily?.windows.map((w) => w.window_minutes), [300, 10080]);
    const blocking = limits.limits.find((f) => f.blocking);
    assert.ok(blocking, "a blocking family");
    assert.deepEqual(new Set(limits.tasks.map((t) => t.task_id)), new Set(limitTasks.map((t) => t.id)));

    const percent = (v) => `${Number.isInteger(v) ? v : v.toFixed(1).replace(".", ",")} %`;
    const points = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1).replace(".", ","));
    await page.click("#nav-limits");
    assert.equal(new URL(page.url()).hash, "#limits");
    await page.waitForSelector("#limits-meters .meter");
    assert.equal(await page.locator("#tasks-view").isHidden(), true);
    assert.equal(await page.locator("#usage-view").isHidden(), true);
    for (const f of limits.limits) {
      const family = page.locator(`#limits-meters article[data-limit-id="${f.limit_id}"]`);
      assert.equal(await family.locator(".badge.blocked").count() > 0, f.blocking, f.limit_id);
      for (const w of f.windows) {
        const meter = family.locator(`.meter[data-window="${w.window_minutes}"]`);
        assert.equal(await meter.locator(".meter-value").textContent(), percent(w.reset_since ? 0 : w.used_percent), `${f.limit_id} ${w.window_minutes}`);
        assert.equal(await meter.getAttribute("class"), ["meter", w.blocking ? "blocked" : "", w.reset_since ? "reset" : ""].filter(Boolean).join(" "));
        const pace = await meter.locator(".meter-pace").allTextContents();
        if (w.blocking || w.reset_since) assert.deepEqual(pace, []);
        else if (w.full_at === null) assert.deepEqual(pace, ["Kein Tempo: zu wenig Daten oder zuletzt kein Anstieg"]);
        else if (w.full_before_reset) assert.match(pace[0], /^Bei diesem Tempo voll (am \S+ |um )\d\d:\d\d – vor dem Reset$/);
        else assert.deepEqual(pace, ["Bei diesem Tempo reicht es bis zum Reset"]);
      }
    }
    const windowName = (minutes) => page.locator(`article[data-limit-id="codex"] .meter[data-window="${minutes}"] .window-name`).textContent();
    assert.deepEqual([await windowName(300), await windowName(10080)], ["5 h", "Woche"]);
    // The countdown of the blocking window (under an hour) runs by the second without new data.
    const countdown = page.locator(`article[data-limit-id="${blocking.limit_id}"] .countdown`).first();
    const first = await countdown.textContent();
    assert.match(first, /^noch (\d+ min )?\d+ s$/);
    const rendered = await page.evaluate(() => document.body.dataset.limitsRendered);
    // A tick comes once a second; allow for a slow machine, but it must come.
    await page.waitForFunction(
      ([limitId, before]) => document.querySelector(`article[data-limit-id="${limitId}"] .countdown`)?.textContent !== before,
      [blocking.limit_id, first],
      { timeout: 5000 },
    );

    // One chart per window of the history.
    const windows = new Set(limits.history.map((p) => `${p.limit_id} ${p.window_minutes}`));
    assert.equal(await page.locator("#limits-charts canvas").count(), windows.size);
    assert.ok(limits.history.some((p) => p.reset), "the 5-hour window reset within the history");

    // Consumption per task and project in percentage points, in the document's order, with sums.
    assert.deepEqual(await page.$$eval("#limits-tasks tbody tr", (rs) => rs.map((r) => r.dataset.key)), limits.tasks.map((t) => t.task_id));
    const headings = await page.$$eval("#limits-tasks thead th", (hs) => hs.map((h) => h.textContent));
    const column = headings.indexOf("Codex · 5 h");
    assert.ok(column > 1, headings.join(" | "));
    const consumed = (row) => row.consumed.filter((c) => c.limit_id === "codex" && c.window_minutes === 300).reduce((s, c) => s + c.percent, 0);
    assert.deepEqual(await page.$$eval("#limits-tasks tbody tr", (rs, i) => rs.map((r) => r.children[i].textContent), column), limits.tasks.map((t) => points(consumed(t))));
    assert.equal(await page.$eval("#limits-tasks tfoot tr", (r, i) => r.children[i - 1].textContent, column), points(limits.tasks.reduce((s, t) => s + consumed(t), 0)));
    assert.equal(await page.locator("#limits-projects tbody tr").count(), limits.projects.length);
    assert.match(await page.locator("#limits-note").textContent(), /abgeleitet aus ganzzahligen Prozent-Ständen/);
    mkdirSync(shots, { recursive: true });
    await shoot("limits-de.png", 1440);

    // Polling draws again only when the document changed, and never reloads the page.
    await page.evaluate(() => (window.e2eSamePage = true));
    await page.waitForTimeout(6000);
    assert.equal(await page.evaluate(() => document.body.dataset.limitsRendered), rendered);
    const write = (doc) => {
      writeFileSync(`${limitsFile}.e2e.tmp`, JSON.stringify(doc) + "\n");
      renameSync(`${limitsFile}.e2e.tmp`, limitsFile);
    };
    const later = structuredClone(limits);
    // The same document written a second later.
    later.generated_at = limits.generated_at.replace(/^(.{17})(\d\d)/, (_, head, s) => `${head}${String((Number(s) + 1) % 60).padStart(2, "0")}`);
    assert.notEqual(later.generated_at, limits.generated_at);
    later.limits.find((f) => f.limit_id === "codex").windows[0].used_percent = 57;
    write(later);
    await page.waitForFunction(() => document.querySelector('article[data-limit-id="codex"] .meter-value')?.textContent === "57 %", null, { timeout: 15000 });
    write({ ...later, generated_at: limits.generated_at, limits: [], tasks: [], projects: [], days: [], history: [] });
    await page.waitForFunction(() => !document.querySelector("#limits-notice").hidden, null, { timeout: 15000 });
    assert.equal(
      await page.locator("#limits-notice").textContent(),
      "Keine Rate-Limits in den Sitzungsdateien – Codex schreibt sie nur bei Anmeldung über ein ChatGPT-Abo.",
    );
    assert.equal(await page.locator("#limits-meters .meter").count(), 0);
    assert.equal(await page.evaluate(() => window.e2eSamePage), true);
    write(limits);
    await page.waitForSelector('article[data-limit-id="codex"] .meter', { timeout: 15000 });

    await page.click('.lang button[data-lang="en"]');
    await page.waitForSelector("#limits-meters .meter");
    assert.equal((await page.locator("#nav-limits").textContent()).trim(), "Rate limits");
    assert.equal(await windowName(10080), "Week");
    assert.match(await page.locator(`article[data-limit-id="${blocking.limit_id}"] .countdown`).first().textContent(), /^(\d+ min )?\d+ s left$/);
    await shoot("limits-en.png", 1440);
    await page.click('.lang button[data-lang="de"]');
    await page.click("#nav-tasks");
    await page.waitForSelector("#tasks tbody tr[data-task-id]");
  });

  await step("nothing failed in the page and nothing was asked of another host", async () => {
    assert.deepEqual(problems, []);
    assert.deepEqual(foreign, []);
  });
} finally {
  await browser.close();
  server.kill("SIGTERM");
}

const { code, signal } = await exited;
await step("tarnwell-cli website stops cleanly on SIGTERM", async () => {
  assert.equal(signal, null);
  assert.equal(code, 0);
});
rmSync(work, { recursive: true, force: true });
console.log(`# screenshots in ${shots}`);
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
