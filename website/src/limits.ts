// The rate-limits view, for people on a ChatGPT plan: how much of each limit window is used, when
// it resets, whether it blocks, the pace towards 100 %, the history of used % and what each task
// and project consumed. The data is /limits.json, written by the program's usage worker; the view
// follows it (live.ts) and re-renders only when the file changed.

import { Chart, Legend, LineController, LineElement, LinearScale, PointElement, Tooltip, type ChartConfiguration } from "chart.js";
import { displayDateTime, fixed1, humanNumber } from "./format";
import { t, WEEKDAYS } from "./i18n";
import { DataFeed, keepingPlace, type DataVersion } from "./live";
import type { Consumed, Language, LimitFamily, LimitHistoryPoint, LimitWindow, LimitsDocument } from "./types";

Chart.register(LineController, LineElement, PointElement, LinearScale, Legend, Tooltip);

const WEEK = 10080;
const MINUTE = 60_000;
const DAY = 1440 * MINUTE;
export const POLL_SECONDS = 5;
// While the worker reads, its progress changes quickly.
const BUILDING_POLL_MS = 1500;

// "5 h", "Woche"/"Week", "2 T"/"2 d", "90 min": the command line's names.
export function windowName(minutes: number, language: Language): string {
  if (minutes === WEEK) return t(language, "limitsWeek");
  if (minutes > 0 && minutes % 1440 === 0) return t(language, "limitsDays", { days: minutes / 1440 });
  if (minutes > 0 && minutes % 60 === 0) return `${minutes / 60} h`;
  return `${minutes} min`;
}

export function familyName(family: Pick<LimitFamily, "limit_id" | "limit_name">): string {
  if (family.limit_name) return family.limit_name;
  return family.limit_id === "codex" ? "Codex" : family.limit_id;
}

// Whole values without a decimal, others with one: "42 %", "42,5 %" / "42%", "42.5%".
function decimal(value: number, language: Language): string {
  const rounded = Math.round(value);
  const text = Math.abs(value - rounded) < 0.05 ? String(rounded === 0 ? 0 : rounded) : fixed1(value);
  return language === "de" ? text.replace(".", ",") : text;
}

export function limitPercent(value: number, language: Language): string {
  return language === "de" ? `${decimal(value, language)} %` : `${decimal(value, language)}%`;
}

export function pointsText(value: number, language: Language): string {
  return decimal(value, language);
}

// Time left, counted down to the second below an hour: "1 T 2 h 5 min", "2 h 0 min", "4 min 7 s".
export function leftText(ms: number, language: Language): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const d = Math.floor(seconds / 86400);
  const h = Math.floor((seconds % 86400) / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  if (d) return `${t(language, "limitsDays", { days: d })} ${h} h ${m} min`;
  if (h) return `${h} h ${m} min`;
  if (m) return `${m} min ${s} s`;
  return `${s} s`;
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

const pad = (n: number) => String(n).padStart(2, "0");

export type MomentKind = "today" | "weekday" | "date";

// A moment in local time as the command line writes it: "14:30" today, "Do 11:00" within the
// next six days, otherwise with its date.
export function momentText(at: number, now: number, language: Language): { kind: MomentKind; text: string } {
  const when = new Date(at);
  const hm = `${pad(when.getHours())}:${pad(when.getMinutes())}`;
  if (sameLocalDay(when, new Date(now))) return { kind: "today", text: hm };
  if (at > now && at - now < 6 * DAY) return { kind: "weekday", text: `${WEEKDAYS[language][when.getDay()]} ${hm}` };
  const y = when.getFullYear();
  const mo = pad(when.getMonth() + 1);
  const d = pad(when.getDate());
  return { kind: "date", text: language === "de" ? `${d}.${mo}.${y} ${hm}` : `${y}-${mo}-${d} ${hm}` };
}

function instant(iso: string | null | undefined): number | null {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
}

export interface WindowNow {
  reset: boolean; // its reset time has passed: 0 % now
  blocked: boolean;
  shown: number; // the percentage to show now
  lastSeen: number | null; // what was last seen before a reset
}

// The state of a window at `now`: a reset time that passes while the page is open resets it
// without new data.
export function windowNow(w: LimitWindow, now: number): WindowNow {
  const resetsAt = instant(w.resets_at);
  const reset = w.reset_since || (resetsAt !== null && now >= resetsAt);
  return { reset, blocked: !reset && w.blocking, shown: reset ? 0 : w.used_percent, lastSeen: reset ? w.used_percent : null };
}

// A family as the program writes it: beside LimitFamily the time of its latest snapshot, whose
// reached type the document gives. Documents of older versions lack it.
export type FamilyFacts = LimitFamily & { observed_at?: string | null };

// Codex's own report that a limit was reached holds until one of the family's windows resets after
// the snapshot that said it. Without the snapshot's time, the program's verdict stands until a
// window resets after the data was written.
export function reachedHolds(f: FamilyFacts, now: number): boolean {
  if (!f.rate_limit_reached_type) return false;
  const said = instant(f.observed_at);
  if (said === null) return f.blocking && !f.windows.some((w) => !w.reset_since && windowNow(w, now).reset);
  return !f.windows.some((w) => {
    const resetsAt = instant(w.resets_at);
    return resetsAt !== null && resetsAt > said && resetsAt <= now;
  });
}

// A family blocks while one of its windows does, or while Codex's report that it is reached holds.
export function familyBlocked(f: FamilyFacts, now: number): boolean {
  return f.windows.some((w) => windowNow(w, now).blocked) || reachedHolds(f, now);
}

// What decides the look of the meters, so the once-a-second tick knows when to draw them again.
export function stateKey(families: FamilyFacts[], now: number): string {
  return families.map((f) => `${familyBlocked(f, now) ? 1 : 0}:${f.windows.map((w) => (windowNow(w, now).reset ? "r" : "-")).join("")}`).join("|");
}

// The pace line: null for a window that has reset or blocks, where no pace applies. A full time
// that has come while the page stayed open is no estimate any more.
export function paceText(w: LimitWindow, now: number, language: Language): string | null {
  const state = windowNow(w, now);
  if (state.reset || state.blocked) return null;
  const full = instant(w.full_at);
  if (full === null || full <= now) return t(language, "limitsPaceUnknown");
  if (w.full_before_reset === false) return t(language, "limitsPaceLasts");
  const moment = momentText(full, now, language);
  const when = t(language, moment.kind === "today" ? "limitsToday" : "limitsOnDay", { time: moment.text });
  // Without a known reset time the program counts it as before the reset; say only when.
  return t(language, instant(w.resets_at) === null ? "limitsPaceFull" : "limitsPaceBefore", { when });
}

// The colour level of a meter, as for the context levels: below 50, 75, 90 %, and above.
export function meterLevel(percent: number): 0 | 1 | 2 | 3 {
  return percent < 50 ? 0 : percent < 75 ? 1 : percent < 90 ? 2 : 3;
}

// What tells two documents apart: a ready one by its time of writing; the others (building with
// its progress, failed with its message) by everything they say.
export function documentKey(doc: LimitsDocument): string {
  return doc.status === "ready" && doc.generated_at ? `ready ${doc.generated_at}` : JSON.stringify(doc);
}

export interface WindowKey {
  limit_id: string;
  window_minutes: number;
}

const keyOf = (w: WindowKey) => `${w.limit_id}\u0000${w.window_minutes}`;

// The windows of the consumption tables: those of the current state in its order (families as the
// program sorts them, shortest window first), then any other that only the consumption names.
export function consumptionColumns(doc: LimitsDocument): WindowKey[] {
  const columns: WindowKey[] = [];
  const seen = new Set<string>();
  const add = (w: WindowKey) => {
    if (seen.has(keyOf(w))) return;
    seen.add(keyOf(w));
    columns.push({ limit_id: w.limit_id, window_minutes: w.window_minutes });
  };
  for (const f of doc.limits ?? []) for (const w of f.windows) add({ limit_id: f.limit_id, window_minutes: w.window_minutes });
  const rest = [...(doc.tasks ?? []), ...(doc.projects ?? [])]
    .flatMap((r) => r.consumed)
    .sort((a, b) => (a.limit_id < b.limit_id ? -1 : a.limit_id > b.limit_id ? 1 : a.window_minutes - b.window_minutes));
  for (const c of rest) add(c);
  return columns;
}

// One row of figures per entry in the columns' order (entries of the same window added), and the
// column sums.
export function consumptionMatrix(rows: { consumed: Consumed[] }[], columns: WindowKey[]): { cells: number[][]; totals: number[] } {
  const index = new Map(columns.map((c, i) => [keyOf(c), i]));
  const totals = columns.map(() => 0);
  const cells = rows.map((row) => {
    const values = columns.map(() => 0);
    for (const c of row.consumed) {
      const i = index.get(keyOf(c));
      if (i === undefined || !Number.isFinite(c.percent)) continue;
      values[i]! += c.percent;
      totals[i]! += c.percent;
    }
    return values;
  });
  return { cells, totals };
}

export interface Series extends WindowKey {
  points: { at: number; used: number; reset: boolean; task_id: string }[];
}

// The history split by window, each in time order; points whose time does not read are left out.
export function historySeries(history: LimitHistoryPoint[]): Series[] {
  const series = new Map<string, Series>();
  for (const p of history) {
    const at = instant(p.at);
    if (at === null || !Number.isFinite(p.used_percent)) continue;
    const key = keyOf(p);
    let s = series.get(key);
    if (!s) {
      s = { limit_id: p.limit_id, window_minutes: p.window_minutes, points: [] };
      series.set(key, s);
    }
    s.points.push({ at, used: p.used_percent, reset: p.reset, task_id: p.task_id });
  }
  for (const s of series.values()) s.points.sort((a, b) => a.at - b.at);
  return [...series.values()];
}

// The line of a series, broken before each reset so the drop is not drawn as a slope.
export function lineData(series: Series): { x: number; y: number | null }[] {
  const data: { x: number; y: number | null }[] = [];
  for (const p of series.points) {
    if (p.reset && data.length) data.push({ x: p.at, y: null });
    data.push({ x: p.at, y: p.used });
  }
  return data;
}

// How far back a history chart looks: six windows, at least a day and at most 60 days, so a
// long history still shows the recent periods readably.
export function historySpan(minutes: number): number {
  return Math.min(60 * DAY, Math.max(DAY, minutes * 6 * MINUTE));
}

// "30 h", "42 T" / "42 d": the span of a history chart.
export function spanText(ms: number, language: Language): string {
  const hours = Math.round(ms / (60 * MINUTE));
  return hours <= 48 ? `${hours} h` : t(language, "limitsDays", { days: Math.round(ms / DAY) });
}

const TICK_STEPS = [1, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080].map((m) => m * MINUTE);

// Axis marks on whole local times (full hours, midnights …), at most `count` of them; the step is
// returned too, so the labels can leave out the time of day on day steps.
export function timeTicks(min: number, max: number, count: number): { step: number; ticks: number[] } {
  if (!(max > min) || count < 2) return { step: 0, ticks: [] };
  const step = TICK_STEPS.find((s) => (max - min) / s <= count - 1) ?? Math.ceil((max - min) / (count - 1) / (7 * DAY)) * 7 * DAY;
  const start = new Date(min);
  const ticks: number[] = [];
  if (step >= DAY) {
    const days = step / DAY;
    for (let d = new Date(start.getFullYear(), start.getMonth(), start.getDate()); d.getTime() <= max; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + days))
      if (d.getTime() >= min) ticks.push(d.getTime());
  } else {
    const midnight = new Date(start.getFullYear(), start.getMonth(), start.getDate()).getTime();
    for (let v = midnight + Math.ceil((min - midnight) / step) * step; v <= max; v += step) ticks.push(v);
  }
  return { step, ticks };
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

function tickText(ms: number, step: number, language: Language): string {
  const d = new Date(ms);
  const day = language === "de" ? `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.` : `${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return step >= DAY ? day : `${day} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const LINE = "#2d6cdf";
const RESET = "#c9303e";

export class LimitsView {
  readonly feed: DataFeed;
  private doc: LimitsDocument | null = null;
  private error: string | null = null;
  private missing = false;
  // A new reading has begun while limits are shown: they stay until the new ones are there.
  private rereading = false;
  private reloading = false;
  private active = false;
  private tick: number | undefined;
  private shownState = "";
  private charts: Chart[] = [];
  renders = 0;

  constructor(
    private readonly root: HTMLElement,
    private readonly language: Language,
    onChecked: () => void = () => {},
  ) {
    this.feed = new DataFeed({
      url: "limits.json",
      onChange: (version) => this.receive(version),
      onFailure: (error) => this.failed(error),
      onChecked: () => {
        document.body.dataset.limitsLoaded = String(Date.now());
        onChecked();
      },
      interval: () => (this.rereading || this.missing || this.doc?.status === "building" ? BUILDING_POLL_MS : POLL_SECONDS * 1000),
    });
  }

  // Follows the data and counts down while the view is shown.
  start(): void {
    if (this.active) return;
    this.active = true;
    // Drawn anew: windows may have reset while the view was hidden.
    if (this.doc || this.error || this.missing) this.render();
    this.feed.start();
    this.tick = window.setInterval(() => this.countDown(), 1000);
  }

  stop(): void {
    this.active = false;
    this.feed.stop();
    window.clearInterval(this.tick);
  }

  // `force` asks for the whole file and draws it even when nothing changed (the page's reload
  // button); otherwise one check as the feed makes it.
  async load(force = false): Promise<void> {
    this.reloading = force;
    try {
      await this.feed.check(force);
    } finally {
      this.reloading = false;
    }
  }

  private receive(version: DataVersion): boolean {
    if (version.status === 404) {
      this.doc = null;
      this.missing = true;
      this.rereading = false;
    } else {
      const doc = JSON.parse(version.body) as LimitsDocument;
      if (!doc || typeof doc !== "object" || typeof doc.status !== "string") throw new Error("limits.json");
      this.missing = false;
      if (doc.status === "building" && this.doc?.status === "ready") {
        this.rereading = true;
        if (this.error === null) return false;
      } else {
        this.doc = doc;
        this.rereading = false;
      }
    }
    this.error = null;
    keepingPlace(this.root, () => this.render());
    return true;
  }

  // A failed check shows only when nothing else is shown or the reader asked; otherwise the
  // limits stay and the page's live line says that the server does not answer.
  private failed(error: unknown): void {
    if (!this.reloading && (this.doc || this.missing)) return;
    const message = error instanceof Error ? error.message : String(error);
    if (message === this.error) return;
    this.error = message;
    this.render();
  }

  private render(): void {
    const L = this.language;
    const doc = this.doc;
    const ready = doc?.status === "ready" ? doc : null;
    this.renders += 1;
    this.root.innerHTML = `
      <div class="toolbar">
        <h2>${escapeHtml(t(L, "limitsHeading"))}</h2>
        <span class="limits-stamp" id="limits-stamp">${escapeHtml(
          [ready?.generated_at ? t(L, "limitsStamp", { time: displayDateTime(ready.generated_at, L) }) : "", t(L, "limitsLive", { seconds: POLL_SECONDS })]
            .filter(Boolean)
            .join(" · "),
        )}</span>
      </div>
      <div id="limits-notice" class="notice" hidden></div>
      <section id="limits-meters" class="limit-families"></section>
      <section id="limits-charts" class="charts"></section>
      <section class="usage-tables limits-tables" id="limits-tables"></section>
      <p id="limits-note" class="note"></p>`;
    this.renderNotice();
    this.renderMeters();
    this.renderCharts();
    this.renderTables();
    document.body.dataset.limitsRendered = String(this.renders);
  }

  private renderNotice(): void {
    const L = this.language;
    const notice = this.root.querySelector<HTMLDivElement>("#limits-notice")!;
    const doc = this.doc;
    const show = (kind: string, strong: string, text = "") => {
      notice.hidden = false;
      notice.className = `notice ${kind}`;
      notice.innerHTML = `<strong>${escapeHtml(strong)}</strong>${text ? `<span>${escapeHtml(text)}</span>` : ""}`;
    };
    if (this.missing) return show("info", t(L, "limitsMissing"), t(L, "limitsMissingText"));
    if (this.error) return show("error", t(L, "limitsFailed", { error: this.error }));
    if (!doc) return;
    if (doc.status === "failed") return show("error", t(L, "limitsFailed", { error: doc.message ?? "" }));
    if (doc.status === "building") {
      const percent = typeof doc.percent === "number" ? ` ${Math.round(doc.percent)} %` : "";
      return show("info", t(L, "limitsBuilding") + percent, t(L, "limitsBuildingText"));
    }
    const known = (doc.limits ?? []).some((f) => f.windows.length || f.rate_limit_reached_type);
    if (!known) return show("info", t(L, "limitsEmpty"));
    const problems = [
      doc.errors?.length ? t(L, "limitsErrors", { count: humanNumber(doc.errors.length) }) : "",
      doc.ignored_values ? t(L, "limitsIgnored", { count: humanNumber(doc.ignored_values) }) : "",
    ].filter(Boolean);
    if (problems.length) {
      notice.hidden = false;
      notice.className = "notice warn";
      const listed = (doc.errors ?? []).slice(0, 3).map(escapeHtml).join("<br>") + ((doc.errors?.length ?? 0) > 3 ? "<br>…" : "");
      notice.innerHTML = problems.map((p) => `<strong>${escapeHtml(p)}</strong>`).join("") + (listed ? `<span>${listed}</span>` : "");
      return;
    }
    notice.hidden = true;
  }

  private families(): LimitFamily[] {
    return this.doc?.status === "ready" ? (this.doc.limits ?? []).filter((f) => f.windows.length || f.rate_limit_reached_type) : [];
  }

  private renderMeters(): void {
    const L = this.language;
    const now = Date.now();
    const families = this.families();
    this.shownState = stateKey(families, now);
    this.root.querySelector("#limits-meters")!.innerHTML = families
      .map((f) => {
        const blocked = familyBlocked(f, now);
        const plan = f.plan_type ? `<span class="plan">${escapeHtml(t(L, "limitsPlan", { plan: f.plan_type }))}</span>` : "";
        const badge = blocked ? `<span class="badge blocked">${escapeHtml(t(L, "limitsBlocked"))}</span>` : "";
        const reached = f.rate_limit_reached_type && reachedHolds(f, now) ? `<p class="reached">${escapeHtml(t(L, "limitsReached", { type: f.rate_limit_reached_type }))}</p>` : "";
        return `<article class="limit-family${blocked ? " blocked" : ""}" data-limit-id="${escapeHtml(f.limit_id)}">
          <header><h3>${escapeHtml(familyName(f))}</h3>${plan}${badge}</header>${reached}
          <div class="meters">${f.windows.map((w) => this.meter(w, now)).join("")}</div>
        </article>`;
      })
      .join("");
    this.countDown();
  }

  private meter(w: LimitWindow, now: number): string {
    const L = this.language;
    const state = windowNow(w, now);
    const resetsAt = instant(w.resets_at);
    const level = state.blocked ? 3 : meterLevel(state.shown);
    const width = Math.min(100, Math.max(0, state.shown));
    const lines: string[] = [];
    if (state.reset) {
      const when = resetsAt === null ? "" : momentText(resetsAt, now, L).text;
      lines.push(`<p class="meter-reset">${escapeHtml(t(L, "limitsResetSince", { time: when }).trim())} · ${escapeHtml(t(L, "limitsLastSeen", { percent: limitPercent(state.lastSeen ?? 0, L) }))}</p>`);
    } else if (resetsAt !== null) {
      const when = momentText(resetsAt, now, L).text;
      const head = state.blocked ? t(L, "limitsUsedUp", { time: when }) : t(L, "limitsResetAt", { time: when });
      lines.push(`<p class="meter-reset">${escapeHtml(head)} · <span class="countdown" data-until="${resetsAt}"></span></p>`);
    } else {
      lines.push(`<p class="meter-reset">${escapeHtml(t(L, "limitsNoResetTime"))}</p>`);
    }
    const pace = paceText(w, now, L);
    const full = instant(w.full_at);
    if (pace) lines.push(`<p class="meter-pace${w.full_before_reset === true && full !== null && full > now ? " soon" : ""}">${escapeHtml(pace)}</p>`);
    const seen = instant(w.observed_at);
    if (seen !== null) lines.push(`<p class="meter-seen">${escapeHtml(t(L, "limitsSeen", { time: momentText(seen, now, L).text }))}</p>`);
    const classes = ["meter", state.blocked ? "blocked" : "", state.reset ? "reset" : ""].filter(Boolean).join(" ");
    return `<div class="${classes}" data-window="${w.window_minutes}">
      <div class="meter-head"><span class="window-name">${escapeHtml(windowName(w.window_minutes, L))}</span>${state.blocked ? `<span class="badge blocked">${escapeHtml(t(L, "limitsBlocked"))}</span>` : ""}<span class="meter-value">${escapeHtml(limitPercent(state.shown, L))}</span></div>
      <div class="meter-bar" role="meter" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${width}"><span class="level-bg-${level}" style="width:${width.toFixed(1)}%"></span></div>
      ${lines.join("")}
    </div>`;
  }

  // Once a second: the countdowns, and the meters again when a window reset meanwhile.
  private countDown(): void {
    const now = Date.now();
    if (stateKey(this.families(), now) !== this.shownState) {
      this.renderMeters();
      return;
    }
    for (const span of this.root.querySelectorAll<HTMLElement>(".countdown")) {
      const text = t(this.language, "limitsLeft", { left: leftText(Number(span.dataset.until) - now, this.language) });
      if (span.textContent !== text) span.textContent = text;
    }
  }

  private renderCharts(): void {
    const L = this.language;
    for (const chart of this.charts) chart.destroy();
    this.charts = [];
    const doc = this.doc?.status === "ready" ? this.doc : null;
    const box = this.root.querySelector<HTMLElement>("#limits-charts")!;
    const series = historySeries(doc?.history ?? []);
    const order = consumptionColumns({ status: "ready", limits: this.families() }).map(keyOf);
    series.sort((a, b) => {
      const ia = order.indexOf(keyOf(a));
      const ib = order.indexOf(keyOf(b));
      return (ia < 0 ? Infinity : ia) - (ib < 0 ? Infinity : ib) || a.window_minutes - b.window_minutes;
    });
    const several = new Set(series.map((s) => s.limit_id)).size > 1;
    const titles = new Map((doc?.tasks ?? []).map((task) => [task.task_id, task.title ?? t(L, "limitsUntitled")]));
    box.hidden = series.length === 0;
    box.innerHTML = series
      .map((s, i) => {
        const name = several ? `${familyName({ limit_id: s.limit_id, limit_name: this.nameOf(s.limit_id) })} · ${windowName(s.window_minutes, L)}` : windowName(s.window_minutes, L);
        const span = spanText(historySpan(s.window_minutes), L);
        return `<figure class="chart wide limits-chart" data-window="${s.window_minutes}" data-limit-id="${escapeHtml(s.limit_id)}"><figcaption>${escapeHtml(t(L, "limitsHistory", { window: name, span }))}</figcaption><div class="canvas-box"><canvas id="limits-chart-${i}"></canvas></div></figure>`;
      })
      .join("");
    const now = Date.now();
    series.forEach((s, i) => {
      const resets = s.points.filter((p) => p.reset);
      // Up to now, so the time since the last snapshot shows; never narrower than an hour.
      const last = s.points[s.points.length - 1]!.at;
      const max = Math.max(last, now);
      const min = Math.min(Math.max(s.points[0]!.at, max - historySpan(s.window_minutes)), max - 60 * MINUTE);
      let step = 0;
      const data = lineData(s);
      const tip = (x: number, y: number) => {
        const point = s.points.find((p) => p.at === x && p.used === y);
        const task = point ? titles.get(point.task_id) ?? point.task_id : "";
        return `${limitPercent(y, L)}${point?.reset ? ` · ${t(L, "limitsResetMark")}` : ""}${task ? ` · ${task}` : ""}`;
      };
      const config: ChartConfiguration<"line", { x: number; y: number | null }[]> = {
        type: "line",
        data: {
          datasets: [
            { label: t(L, "limitsUsed"), data, borderColor: LINE, backgroundColor: LINE, borderWidth: 2, pointRadius: data.length > 150 ? 0 : 2, spanGaps: false, tension: 0 },
            {
              label: t(L, "limitsResetMark"),
              data: resets.map((p) => ({ x: p.at, y: p.used })),
              showLine: false,
              pointStyle: "triangle",
              pointRadius: 6,
              borderColor: RESET,
              backgroundColor: RESET,
            },
          ],
        },
        options: {
          responsive: true,
          maintainAspectRatio: false,
          parsing: false,
          plugins: {
            legend: { position: "bottom", labels: { boxWidth: 12, boxHeight: 12 } },
            tooltip: {
              callbacks: {
                title: (items) => (items[0]?.parsed.x != null ? displayTime(items[0].parsed.x, L) : ""),
                label: (item) => (item.parsed.x != null && item.parsed.y != null ? tip(item.parsed.x, item.parsed.y) : ""),
              },
            },
          },
          scales: {
            x: {
              type: "linear",
              min,
              max,
              afterBuildTicks: (axis) => {
                const marks = timeTicks(axis.min, axis.max, 7);
                step = marks.step;
                axis.ticks = marks.ticks.map((value) => ({ value }));
              },
              ticks: { callback: (v) => tickText(Number(v), step, L) },
              grid: { color: "#eef2f7" },
            },
            y: { min: 0, suggestedMax: 100, ticks: { callback: (v) => limitPercent(Number(v), L) }, grid: { color: "#e8edf3" } },
          },
        },
      };
      this.charts.push(new Chart(box.querySelector<HTMLCanvasElement>(`#limits-chart-${i}`)!, config));
    });
  }

  private nameOf(limitId: string): string | null {
    return this.families().find((f) => f.limit_id === limitId)?.limit_name ?? null;
  }

  private renderTables(): void {
    const L = this.language;
    const doc = this.doc?.status === "ready" ? this.doc : null;
    const box = this.root.querySelector<HTMLElement>("#limits-tables")!;
    const note = this.root.querySelector<HTMLElement>("#limits-note")!;
    if (!doc || !this.families().length) {
      box.innerHTML = "";
      note.textContent = "";
      return;
    }
    const columns = consumptionColumns(doc);
    const several = new Set(columns.map((c) => c.limit_id)).size > 1;
    const heading = (c: WindowKey) => (several ? `${familyName({ limit_id: c.limit_id, limit_name: this.nameOf(c.limit_id) })} · ` : "") + windowName(c.window_minutes, L);
    const projectName = (p: string | null) => p ?? t(L, "limitsNoProject");
    const tasks = doc.tasks ?? [];
    const projects = doc.projects ?? [];
    const table = (id: string, title: string, keys: string[], rows: { cells: string[]; consumed: Consumed[]; key: string }[]) => {
      const { cells, totals } = consumptionMatrix(rows, columns);
      const head = [...keys, ...columns.map(heading)];
      const figures = (values: number[]) => values.map((v) => `<td class="num">${escapeHtml(pointsText(v, L))}</td>`).join("");
      return `<div><h3>${escapeHtml(title)}</h3><div class="table-wrap"><table id="${id}">
        <thead><tr>${head.map((h, i) => `<th class="${i >= keys.length ? "num" : ""}" title="${i >= keys.length ? escapeHtml(t(L, "limitsPointsUnit")) : ""}">${escapeHtml(h)}</th>`).join("")}</tr></thead>
        <tbody>${
          rows.length
            ? rows
                .map((r, i) => `<tr data-key="${escapeHtml(r.key)}">${r.cells.map((c) => `<td class="key" title="${escapeHtml(c)}"><bdi>${escapeHtml(c)}</bdi></td>`).join("")}${figures(cells[i]!)}</tr>`)
                .join("")
            : `<tr class="empty"><td colspan="${head.length}">${escapeHtml(t(L, "limitsNoConsumption"))}</td></tr>`
        }</tbody>
        ${rows.length ? `<tfoot><tr><td colspan="${keys.length}">${escapeHtml(t(L, "limitsSum"))}</td>${figures(totals)}</tr></tfoot>` : ""}
      </table></div></div>`;
    };
    box.innerHTML =
      table(
        "limits-tasks",
        t(L, "limitsByTask"),
        [t(L, "limitsTask"), t(L, "limitsProject")],
        tasks.map((task) => ({ key: task.task_id, consumed: task.consumed, cells: [task.title ?? `${t(L, "limitsUntitled")} ${task.task_id}`, projectName(task.project)] })),
      ) +
      table(
        "limits-projects",
        t(L, "limitsByProject"),
        [t(L, "limitsProject")],
        projects.map((p) => ({ key: p.project ?? "", consumed: p.consumed, cells: [projectName(p.project)] })),
      );
    note.textContent = t(L, "limitsDerivedNote");
  }
}

function displayTime(ms: number, language: Language): string {
  const d = new Date(ms);
  const local = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return displayDateTime(local, language);
}
