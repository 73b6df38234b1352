// The usage view: tokens per day stacked by project, cost per project and per model, with a date
// range and a project filter. The rows come from /usage.json, one per day, task and model; the
// page groups and filters them itself.

import { BarController, BarElement, CategoryScale, Chart, Legend, LinearScale, Tooltip, type ChartConfiguration } from "chart.js";
import { dayPlaceholder, dayText, humanNumber, parseDay } from "./format";
import { DataFeed, POLL_MS, keepingPlace, type DataVersion } from "./live";
import type { Language } from "./types";

Chart.register(BarController, BarElement, CategoryScale, LinearScale, Legend, Tooltip);

export interface UsageRow {
  date: string | null;
  task_id: string;
  title: string | null; // null: a task the title index does not list
  project: string | null;
  model: string | null;
  input_tokens: number;
  cached_input_tokens: number;
  output_tokens: number;
  reasoning_output_tokens: number;
  total_tokens: number;
  cost_usd: number | null;
}

export interface UsageDocument {
  status: "ready" | "building" | "failed";
  message?: string;
  percent?: number;
  prices?: { date: string; source: string; file: string; estimate: boolean };
  errors?: string[]; // "path: reason" of each file or folder that could not be read
  complete?: boolean; // false: the totals leave out what could not be read
  generated_at?: string;
  rows?: UsageRow[];
}

export interface UsageFilter {
  since: string; // YYYY-MM-DD or ""
  until: string;
  project: string; // exact project, "" for all, NO_PROJECT for tasks without one
}

export const NO_PROJECT = "\u0000none";

type DayBound = "since" | "until";

export function projectKey(row: UsageRow): string {
  return row.project ?? NO_PROJECT;
}

export function filterUsage(rows: UsageRow[], filter: UsageFilter): UsageRow[] {
  return rows.filter((r) => {
    if (filter.since && (!r.date || r.date < filter.since)) return false;
    if (filter.until && (!r.date || r.date > filter.until)) return false;
    if (filter.project && projectKey(r) !== filter.project) return false;
    return true;
  });
}

export interface Group {
  key: string;
  input: number;
  cached: number;
  output: number;
  reasoning: number;
  total: number;
  pricedCost: number;
  unpricedTokens: number;
}

// The cost of a group: null when any of its tokens had no price, never 0 for them.
// The rows of tasks the title index does not list: how many tasks and tokens of the rows given.
export function unindexedShare(rows: UsageRow[]): { tasks: number; tokens: number } {
  const tasks = new Set<string>();
  let tokens = 0;
  for (const r of rows) {
    if (r.title !== null) continue;
    tasks.add(r.task_id);
    tokens += r.total_tokens;
  }
  return { tasks: tasks.size, tokens };
}

export function groupCost(group: Group): number | null {
  return group.unpricedTokens > 0 ? null : group.pricedCost;
}

// Groups by a key, most tokens first (ties by key).
export function groupBy(rows: UsageRow[], keyOf: (row: UsageRow) => string): Group[] {
  const groups = new Map<string, Group>();
  for (const r of rows) {
    const key = keyOf(r);
    let g = groups.get(key);
    if (!g) {
      g = { key, input: 0, cached: 0, output: 0, reasoning: 0, total: 0, pricedCost: 0, unpricedTokens: 0 };
      groups.set(key, g);
    }
    g.input += r.input_tokens;
    g.cached += r.cached_input_tokens;
    g.output += r.output_tokens;
    g.reasoning += r.reasoning_output_tokens;
    g.total += r.total_tokens;
    if (r.cost_usd === null) g.unpricedTokens += r.total_tokens;
    else g.pricedCost += r.cost_usd;
  }
  return [...groups.values()].sort((a, b) => b.total - a.total || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
}

export interface DailyStack {
  days: string[];
  projects: string[]; // the largest ones; the rest as OTHER
  values: number[][]; // [project][day] total tokens
}

export const OTHER = "\u0000other";

// Total tokens per day and project for a stacked bar chart: every day from the first to the last
// (days without use as 0), the `top` largest projects and the rest together.
export function dailyByProject(rows: UsageRow[], top = 8): DailyStack {
  const dated = rows.filter((r) => r.date);
  if (!dated.length) return { days: [], projects: [], values: [] };
  const dates = dated.map((r) => r.date!).sort();
  const days: string[] = [];
  for (let d = new Date(`${dates[0]}T00:00:00Z`), last = new Date(`${dates[dates.length - 1]}T00:00:00Z`); d <= last; d.setUTCDate(d.getUTCDate() + 1))
    days.push(d.toISOString().slice(0, 10));
  const ranked = groupBy(dated, projectKey).map((g) => g.key);
  const projects = ranked.length > top ? [...ranked.slice(0, top), OTHER] : ranked;
  const index = new Map(projects.map((p, i) => [p, i]));
  const dayIndex = new Map(days.map((d, i) => [d, i]));
  const values = projects.map(() => days.map(() => 0));
  for (const r of dated) {
    const p = index.get(projectKey(r)) ?? index.get(OTHER)!;
    values[p]![dayIndex.get(r.date!)!]! += r.total_tokens;
  }
  return { days, projects, values };
}

const TEXTS = {
  de: {
    heading: "Nutzung über die Zeit",
    since: "Von",
    until: "Bis",
    allProjects: "Alle Projekte",
    noProject: "(ohne Arbeitsordner)",
    other: "Übrige Projekte",
    unknownModel: "(unbekannt)",
    building: "Die Nutzung wird gelesen …",
    buildingText: "Beim ersten Mal liest Tarnwell jede Sitzungsdatei ganz; danach nur, was neu hinzukam. Die Ansicht lädt sich selbst neu.",
    missing: "Noch keine Nutzungsdaten",
    missingText: "Öffnen Sie die Webseite aus Tarnwell oder mit „tarnwell-cli website“, dann wird die Nutzung gelesen.",
    failed: "Die Nutzungsdaten konnten nicht geladen werden: {error}",
    cardTokens: "Tokens im Zeitraum",
    cardTokensSub: "{days} Tage · {tasks} Aufgaben",
    cardCost: "Kosten (geschätzt)",
    cardCostSub: "Preistabelle vom {date}",
    cardCostPartSub: "nur Tokens mit Preis · Preistabelle vom {date}",
    cardUnpriced: "Tokens ohne Preis",
    cardUnpricedSub: "Modelle, die die Preistabelle nicht kennt",
    cardUnindexed: "Ohne Titelindex",
    cardUnindexedSub: "{tasks} Aufgaben · {share} % aller Tokens",
    chartDays: "Tokens pro Tag nach Projekt",
    byProject: "Kosten nach Projekt",
    byModel: "Kosten nach Modell",
    project: "Projekt",
    model: "Modell",
    input: "Eingabe",
    cache: "Cache",
    output: "Ausgabe",
    reasoning: "Reasoning",
    total: "Gesamt",
    cost: "Kosten USD (geschätzt)",
    noPrice: "kein Preis",
    sum: "Summe",
    pricesNote: "Kosten sind eine Schätzung nach der Preistabelle vom {date} ({source}); abgerechnet wird beim Anbieter, Abos werden nicht pro Token bezahlt.",
    empty: "Keine Nutzung im gewählten Zeitraum.",
    errors: "{count} Sitzungsdateien konnten nicht gelesen werden",
    incomplete: "Die Summen sind unvollständig: {count} Dateien oder Ordner konnten nicht gelesen werden.",
    incompleteOne: "Die Summen sind unvollständig: 1 Datei oder Ordner konnte nicht gelesen werden.",
    incompleteUnknown: "Die Summen sind unvollständig: Nicht alle Dateien und Ordner konnten gelesen werden.",
    invalidDay: "Kein gültiges Datum; erwartet wird TT.MM.JJJJ. Der Zeitraum ist so nicht begrenzt.",
    unpricedNote: "{tokens} Tokens ohne Preis sind nicht enthalten",
  },
  en: {
    heading: "Usage over time",
    since: "From",
    until: "To",
    allProjects: "All projects",
    noProject: "(no working folder)",
    other: "Other projects",
    unknownModel: "(unknown)",
    building: "Reading the usage …",
    buildingText: "The first time, Tarnwell reads every session file whole; later only what was added. The view reloads by itself.",
    missing: "No usage data yet",
    missingText: "Open the website from Tarnwell or with “tarnwell-cli website” to have the usage read.",
    failed: "The usage data could not be loaded: {error}",
    cardTokens: "Tokens in the range",
    cardTokensSub: "{days} days · {tasks} tasks",
    cardCost: "Cost (estimate)",
    cardCostSub: "Price table of {date}",
    cardCostPartSub: "priced tokens only · price table of {date}",
    cardUnpriced: "Tokens without a price",
    cardUnpricedSub: "Models the price table does not know",
    cardUnindexed: "Not in the title index",
    cardUnindexedSub: "{tasks} tasks · {share}% of all tokens",
    chartDays: "Tokens per day by project",
    byProject: "Cost by project",
    byModel: "Cost by model",
    project: "Project",
    model: "Model",
    input: "Input",
    cache: "Cache",
    output: "Output",
    reasoning: "Reasoning",
    total: "Total",
    cost: "Cost USD (estimate)",
    noPrice: "no price",
    sum: "Total",
    pricesNote: "Costs are an estimate from the price table of {date} ({source}); the provider's bill counts, and subscriptions are not paid per token.",
    empty: "No usage in the chosen range.",
    errors: "{count} session files could not be read",
    incomplete: "The totals are incomplete: {count} files or folders could not be read.",
    incompleteOne: "The totals are incomplete: 1 file or folder could not be read.",
    incompleteUnknown: "The totals are incomplete: not every file and folder could be read.",
    invalidDay: "Not a valid date; expected YYYY-MM-DD. The range is not limited by it.",
    unpricedNote: "{tokens} tokens without a price are not included",
  },
} as const;

type UsageText = keyof (typeof TEXTS)["de"];

export function ut(language: Language, key: UsageText, values: Record<string, string | number> = {}): string {
  return (TEXTS[language][key] as string).replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

export function moneyText(value: number | null, language: Language): string {
  if (value === null) return ut(language, "noPrice");
  const fixed = value.toFixed(2);
  const [whole, cents] = fixed.split(".");
  const grouped = humanNumber(Number(whole));
  return language === "de" ? `${grouped},${cents}` : `${grouped.replace(/\./g, ",")}.${cents}`;
}

function tokenText(value: number, language: Language): string {
  const text = humanNumber(value);
  return language === "de" ? text : text.replace(/\./g, ",");
}

// The heading of the notice about what could not be read: the totals are incomplete when the
// document says so; errors alone (a document without "complete") keep the older wording.
export function readProblemText(doc: UsageDocument, language: Language): string | null {
  const count = doc.errors?.length ?? 0;
  if (doc.complete === false) {
    if (count === 0) return ut(language, "incompleteUnknown");
    return count === 1 ? ut(language, "incompleteOne") : ut(language, "incomplete", { count: tokenText(count, language) });
  }
  return count ? ut(language, "errors", { count: tokenText(count, language) }) : null;
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

// While the worker reads, its progress changes quickly.
const BUILDING_POLL_MS = 1500;

const COLOURS = ["#2d6cdf", "#7c4dcc", "#138a8a", "#e0a526", "#e36b2c", "#2f9e6b", "#c9303e", "#5f7896", "#a0a8b4"];

export class UsageView {
  readonly feed: DataFeed;
  private doc: UsageDocument | null = null;
  private error: string | null = null;
  private missing = false;
  // A new reading has begun while figures are shown: they stay until the new ones are there.
  private rereading = false;
  private reloading = false;
  private filter: UsageFilter = { since: "", until: "", project: "" };
  // The date fields as typed, so a re-render keeps text that is not (yet) a date.
  private typed: Record<DayBound, string> = { since: "", until: "" };
  private chart: Chart | null = null;
  private options = ""; // the project choice's options as last drawn
  private renders = 0;

  constructor(
    private readonly root: HTMLElement,
    private language: Language,
    onChecked: () => void = () => {},
  ) {
    this.feed = new DataFeed({
      url: "usage.json",
      onChange: (version) => this.receive(version),
      onFailure: (error) => this.failed(error),
      onChecked: () => {
        document.body.dataset.usageLoaded = String(Date.now());
        onChecked();
      },
      interval: () => (this.rereading || this.missing || this.doc?.status === "building" ? BUILDING_POLL_MS : POLL_MS),
    });
  }

  setLanguage(language: Language): void {
    this.language = language;
  }

  // Follows usage.json while the view is shown.
  start(): void {
    this.feed.start();
  }

  stop(): void {
    this.feed.stop();
  }

  // The reload button: asks for the whole file and draws it, even when nothing changed.
  async load(): Promise<void> {
    this.reloading = true;
    try {
      await this.feed.check(true);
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
      const doc = JSON.parse(version.body) as UsageDocument;
      if (!doc || typeof doc !== "object" || typeof doc.status !== "string") throw new Error("usage.json");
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
    this.update();
    return true;
  }

  // A failed check shows only when nothing else is shown or the reader asked; otherwise the
  // figures stay and the page's live line says that the server does not answer.
  private failed(error: unknown): void {
    if (!this.reloading && (this.doc || this.missing)) return;
    this.error = error instanceof Error ? error.message : String(error);
    this.update();
  }

  // New data in the view as it stands: the date fields (also while typed into), the project
  // choice and the scroll positions stay.
  private update(): void {
    const select = this.root.querySelector<HTMLSelectElement>("#usage-project");
    if (!select) this.render();
    else
      keepingPlace(this.root, () => {
        // Options replaced would close the list if it is open: only when they changed.
        const options = this.projectOptions();
        if (options !== this.options) select.innerHTML = this.options = options;
        this.renderContent();
      });
    document.body.dataset.usageRendered = String(++this.renders);
  }

  // "All projects" and every project of the data, most tokens first; the chosen one stays even
  // when the new data no longer has it.
  private projectOptions(): string {
    const L = this.language;
    const rows = this.doc?.status === "ready" ? (this.doc.rows ?? []) : [];
    const keys = groupBy(rows, projectKey).map((p) => p.key);
    if (this.filter.project && !keys.includes(this.filter.project)) keys.push(this.filter.project);
    const name = (key: string) => (key === NO_PROJECT ? ut(L, "noProject") : key === OTHER ? ut(L, "other") : key);
    return `<option value="">${escapeHtml(ut(L, "allProjects"))}</option>
          ${keys.map((key) => `<option value="${escapeHtml(key)}" ${key === this.filter.project ? "selected" : ""}>${escapeHtml(name(key))}</option>`).join("")}`;
  }

  render(): void {
    const L = this.language;
    this.root.innerHTML = `
      <div class="toolbar">
        <h2>${escapeHtml(ut(L, "heading"))}</h2>
        <label class="range"><span>${escapeHtml(ut(L, "since"))}</span>${this.dayField("since")}</label>
        <label class="range"><span>${escapeHtml(ut(L, "until"))}</span>${this.dayField("until")}</label>
        <select id="usage-project" aria-label="${escapeHtml(ut(L, "project"))}">
          ${(this.options = this.projectOptions())}
        </select>
      </div>
      <div id="usage-notice" class="notice" hidden></div>
      <section id="usage-cards" class="cards"></section>
      <section class="charts">
        <figure class="chart full"><figcaption>${escapeHtml(ut(L, "chartDays"))}</figcaption><div class="canvas-box tall"><canvas id="chart-usage-days"></canvas></div></figure>
      </section>
      <section class="usage-tables">
        <div><h3>${escapeHtml(ut(L, "byProject"))}</h3><div class="table-wrap"><table id="usage-projects"></table></div></div>
        <div><h3>${escapeHtml(ut(L, "byModel"))}</h3><div class="table-wrap"><table id="usage-models"></table></div></div>
      </section>
      <p id="usage-prices" class="note"></p>`;
    const project = this.root.querySelector<HTMLSelectElement>("#usage-project")!;
    this.bindDay("since");
    this.bindDay("until");
    project.addEventListener("change", () => this.setFilter({ project: project.value }));
    this.renderContent();
  }

  // A text field: <input type="date"> would show the browser's locale, not the site's language.
  // A valid bound is shown in the current language's form, anything else as typed.
  private dayField(bound: DayBound): string {
    const L = this.language;
    const typed = this.typed[bound];
    const day = this.filter[bound];
    const shown = parseDay(typed, L) === day ? typed : day ? dayText(day, L) : typed;
    this.typed[bound] = shown;
    const placeholder = escapeHtml(dayPlaceholder(L));
    return `<input id="usage-${bound}" type="text" size="11" maxlength="32" autocomplete="off" spellcheck="false" placeholder="${placeholder}" value="${escapeHtml(shown)}" />`;
  }

  // Filters while typing as soon as the text is a date; marks it invalid once the field is left
  // (or at once when it already was), and an invalid date limits nothing.
  private bindDay(bound: DayBound): void {
    const input = this.root.querySelector<HTMLInputElement>(`#usage-${bound}`)!;
    const update = (leaving: boolean) => {
      const day = parseDay(input.value, this.language);
      this.typed[bound] = input.value;
      if (day !== null || leaving || input.getAttribute("aria-invalid") === "true") this.markDay(input, day === null);
      const value = day ?? "";
      if (value !== this.filter[bound]) this.setFilter(bound === "since" ? { since: value } : { until: value });
    };
    input.addEventListener("input", () => update(false));
    input.addEventListener("change", () => update(true));
    this.markDay(input, parseDay(input.value, this.language) === null);
  }

  private markDay(input: HTMLInputElement, invalid: boolean): void {
    const message = invalid ? ut(this.language, "invalidDay") : "";
    input.setAttribute("aria-invalid", String(invalid));
    input.setCustomValidity(message);
    input.title = message;
    // Set here: the page's style sheet has no rule for an invalid field.
    input.style.borderColor = invalid ? "#c9303e" : "";
    input.style.background = invalid ? "#fdecee" : "";
  }

  private setFilter(change: Partial<UsageFilter>): void {
    this.filter = { ...this.filter, ...change };
    this.renderContent();
  }

  private renderContent(): void {
    const L = this.language;
    const notice = this.root.querySelector<HTMLDivElement>("#usage-notice")!;
    const doc = this.doc;
    notice.hidden = false;
    if (this.missing) {
      notice.className = "notice info";
      notice.innerHTML = `<strong>${escapeHtml(ut(L, "missing"))}</strong><span>${escapeHtml(ut(L, "missingText"))}</span>`;
    } else if (this.error) {
      notice.className = "notice error";
      notice.textContent = ut(L, "failed", { error: this.error });
    } else if (doc?.status === "failed") {
      notice.className = "notice error";
      notice.textContent = ut(L, "failed", { error: doc.message ?? "" });
    } else if (doc?.status === "building") {
      notice.className = "notice info";
      const percent = typeof doc.percent === "number" ? ` ${Math.round(doc.percent)} %` : "";
      notice.innerHTML = `<strong>${escapeHtml(ut(L, "building") + percent)}</strong><span>${escapeHtml(ut(L, "buildingText"))}</span>`;
    } else if (doc && readProblemText(doc, L) !== null) {
      const errors = doc.errors ?? [];
      const listed = errors.slice(0, 3).map(escapeHtml).join("<br>") + (errors.length > 3 ? "<br>…" : "");
      notice.className = "notice warn";
      notice.innerHTML = `<strong>${escapeHtml(readProblemText(doc, L)!)}</strong>${listed ? `<span>${listed}</span>` : ""}`;
    } else {
      notice.hidden = true;
    }
    const rows = filterUsage(doc?.status === "ready" ? (doc.rows ?? []) : [], this.filter);
    const all = groupBy(rows, () => "all")[0];
    const days = new Set(rows.map((r) => r.date)).size;
    const tasks = new Set(rows.map((r) => r.task_id)).size;
    const prices = doc?.prices;
    const cards = this.root.querySelector("#usage-cards")!;
    if (doc?.status === "ready") {
      const card = (id: string, label: string, value: string, sub: string) =>
        `<div class="card" id="${id}"><div class="label">${escapeHtml(label)}</div><div class="value">${escapeHtml(value)}</div><div class="sub">${escapeHtml(sub)}</div></div>`;
      const shown = [
        card("usage-card-tokens", ut(L, "cardTokens"), tokenText(all?.total ?? 0, L), ut(L, "cardTokensSub", { days, tasks })),
        card(
          "usage-card-cost",
          ut(L, "cardCost"),
          `${moneyText(all?.pricedCost ?? 0, L)} USD`,
          ut(L, (all?.unpricedTokens ?? 0) > 0 ? "cardCostPartSub" : "cardCostSub", { date: prices ? dayText(prices.date, L) : "?" }),
        ),
        card("usage-card-unpriced", ut(L, "cardUnpriced"), tokenText(all?.unpricedTokens ?? 0, L), ut(L, "cardUnpricedSub")),
      ];
      // Sessions the title index does not list count like all others; the card says how much.
      const unindexed = unindexedShare(rows);
      if (unindexed.tasks > 0) {
        const share = all && all.total > 0 ? Math.round((unindexed.tokens / all.total) * 1000) / 10 : 0;
        shown.push(
          card(
            "usage-card-unindexed",
            ut(L, "cardUnindexed"),
            tokenText(unindexed.tokens, L),
            ut(L, "cardUnindexedSub", { tasks: unindexed.tasks, share: share.toLocaleString(L === "de" ? "de-DE" : "en-GB") }),
          ),
        );
      }
      cards.innerHTML = shown.join("");
    } else {
      cards.innerHTML = "";
    }
    const name = (key: string, what: "project" | "model") =>
      key === NO_PROJECT ? ut(L, "noProject") : key === OTHER ? ut(L, "other") : what === "model" && key === NO_PROJECT ? ut(L, "unknownModel") : key;
    this.renderTable("#usage-projects", ut(L, "project"), groupBy(rows, projectKey), (k) => name(k, "project"), all);
    this.renderTable("#usage-models", ut(L, "model"), groupBy(rows, (r) => r.model ?? NO_PROJECT), (k) => (k === NO_PROJECT ? ut(L, "unknownModel") : k), all);
    this.root.querySelector("#usage-prices")!.textContent = prices ? ut(L, "pricesNote", { date: dayText(prices.date, L), source: prices.source }) : "";
    this.renderChart(rows);
  }

  private renderTable(selector: string, heading: string, groups: Group[], label: (key: string) => string, all: Group | undefined): void {
    const L = this.language;
    const table = this.root.querySelector<HTMLTableElement>(selector)!;
    const head = [heading, ut(L, "input"), ut(L, "cache"), ut(L, "output"), ut(L, "reasoning"), ut(L, "total"), ut(L, "cost")];
    // Partly priced: at least the priced part, and how many tokens had no price.
    const costCell = (g: Group) => {
      if (g.unpricedTokens === 0) return `<td class="num cost">${escapeHtml(moneyText(g.pricedCost, L))}</td>`;
      const note = ut(L, "unpricedNote", { tokens: tokenText(g.unpricedTokens, L) });
      const text = g.unpricedTokens < g.total ? `≥ ${moneyText(g.pricedCost, L)}` : moneyText(null, L);
      return `<td class="num cost no-price" title="${escapeHtml(note)}">${escapeHtml(text)}</td>`;
    };
    const cells = (g: Group) =>
      [g.input, g.cached, g.output, g.reasoning, g.total].map((v) => `<td class="num">${escapeHtml(tokenText(v, L))}</td>`).join("") + costCell(g);
    table.innerHTML = `<thead><tr>${head.map((h, i) => `<th class="${i ? "num" : ""}">${escapeHtml(h)}</th>`).join("")}</tr></thead>
      <tbody>${
        groups.length
          ? groups.map((g) => `<tr data-key="${escapeHtml(g.key)}"><td class="key" title="${escapeHtml(label(g.key))}"><bdi>${escapeHtml(label(g.key))}</bdi></td>${cells(g)}</tr>`).join("")
          : `<tr class="empty"><td colspan="7">${escapeHtml(ut(L, "empty"))}</td></tr>`
      }</tbody>
      ${all ? `<tfoot><tr><td>${escapeHtml(ut(L, "sum"))}</td>${cells(all)}</tr></tfoot>` : ""}`;
  }

  private renderChart(rows: UsageRow[]): void {
    const L = this.language;
    const canvas = this.root.querySelector<HTMLCanvasElement>("#chart-usage-days")!;
    this.chart?.destroy();
    const stack = dailyByProject(rows);
    const label = (key: string) => {
      const text = key === NO_PROJECT ? ut(L, "noProject") : key === OTHER ? ut(L, "other") : key.split(/[\\/]+/).filter(Boolean).slice(-2).join("/") || key;
      return [...text].length > 40 ? [...text].slice(0, 39).join("") + "…" : text;
    };
    const config: ChartConfiguration<"bar"> = {
      type: "bar",
      data: {
        labels: stack.days.map((day) => dayText(day, L)),
        datasets: stack.projects.map((p, i) => ({ label: label(p), data: stack.values[i]!, backgroundColor: COLOURS[i % COLOURS.length], maxBarThickness: 28 })),
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        plugins: {
          legend: { position: "bottom" },
          tooltip: { callbacks: { label: (item) => `${item.dataset.label}: ${tokenText(Number(item.raw), L)}` } },
        },
        scales: {
          x: { stacked: true, grid: { display: false } },
          y: { stacked: true, ticks: { callback: (v) => tokenText(Number(v), L) } },
        },
      },
    };
    this.chart = new Chart(canvas, config);
  }
}
