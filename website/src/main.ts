// The local Tarnwell website: totals, charts and the task table of the snapshot that the program
// mirrored last. Everything comes from the local server; nothing is sent anywhere.

import "./style.css";
import { ChartBoard } from "./charts";
import { CONTEXT_LEVELS, displayDateTime, humanBytes, humanNumber, levelName, percentText } from "./format";
import { COLUMN_LABELS, languageOf, t } from "./i18n";
import { DataFeed, POLL_MS, clockText, keepingPlace, type CheckOutcome, type DataVersion } from "./live";
import { summarizeTasks } from "./summary";
import {
  COLUMNS,
  EMPTY_FILTER,
  INITIAL_SORT,
  NUMERIC_COLUMNS,
  filterTasks,
  nextSort,
  rowValues,
  sortTasks,
  totalsValues,
  type Column,
  type Filter,
  type SortColumn,
  type SortState,
} from "./table";
import type { Language, Snapshot, TaskObject } from "./types";
import { LimitsView } from "./limits";
import { UsageView } from "./usage";

const VERSION = "0.9.3";
const LANGUAGE_KEY = "tarnwell.language";

interface State {
  language: Language;
  snapshot: Snapshot | null;
  error: string | null;
  missing: boolean;
  loading: boolean;
  sort: SortState;
  filter: Filter;
  shown: TaskObject[];
}

function initialLanguage(): Language {
  const fromUrl = new URLSearchParams(location.search).get("lang");
  if (fromUrl) return languageOf(fromUrl);
  try {
    const stored = localStorage.getItem(LANGUAGE_KEY);
    if (stored) return languageOf(stored);
  } catch {
    // Storage may be off; the browser's language decides then.
  }
  return languageOf(navigator.language);
}

const state: State = {
  language: initialLanguage(),
  snapshot: null,
  error: null,
  missing: false,
  loading: false,
  sort: INITIAL_SORT,
  filter: { ...EMPTY_FILTER },
  shown: [],
};

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

function el<T extends HTMLElement>(selector: string): T {
  return document.querySelector(selector) as T;
}

const LOGO = `<svg class="logo" viewBox="0 0 64 64" aria-hidden="true"><rect width="64" height="64" rx="14" fill="#1f3a68"/><path d="M16 18h32v8H36v22h-8V26H16z" fill="#fff"/><rect x="40" y="36" width="8" height="12" rx="2" fill="#5fb3ff"/></svg>`;

function renderShell(): void {
  const L = state.language;
  document.documentElement.lang = L;
  document.title = t(L, "pageTitle");
  el("#app").innerHTML = `
    <header class="topbar">
      <div class="brand">${LOGO}<div><h1>Tarnwell</h1><p class="tagline">${escapeHtml(t(L, "tagline"))}</p></div></div>
      <nav class="views" aria-label="${escapeHtml(t(L, "views"))}">
        <a href="#tasks" id="nav-tasks">${escapeHtml(t(L, "viewTasks"))}</a>
        <a href="#usage" id="nav-usage">${escapeHtml(t(L, "viewUsage"))}</a>
        <a href="#limits" id="nav-limits">${escapeHtml(t(L, "viewLimits"))}</a>
      </nav>
      <div class="actions">
        <span id="stamp" class="stamp"></span>
        <span id="live" class="live" hidden></span>
        <div class="lang" role="group" aria-label="${escapeHtml(t(L, "language"))}">
          <button type="button" data-lang="de" class="${L === "de" ? "active" : ""}" aria-pressed="${L === "de"}">DE</button>
          <button type="button" data-lang="en" class="${L === "en" ? "active" : ""}" aria-pressed="${L === "en"}">EN</button>
        </div>
        <button type="button" id="reload" class="primary" title="${escapeHtml(t(L, "reloadTip"))}">${escapeHtml(t(L, "reload"))}</button>
      </div>
    </header>
    <main>
      <section id="usage-view" class="usage" hidden></section>
      <section id="limits-view" class="usage limits" hidden></section>
      <div id="tasks-view">
      <div id="notice" class="notice" hidden></div>
      <section id="cards" class="cards" aria-live="polite"></section>
      <section class="charts">
        <figure class="chart wide"><figcaption>${escapeHtml(t(L, "chartStorage"))}</figcaption><div class="canvas-box tall"><canvas id="chart-storage"></canvas></div></figure>
        <figure class="chart wide"><figcaption>${escapeHtml(t(L, "chartTokens"))}</figcaption><div class="canvas-box tall"><canvas id="chart-tokens"></canvas></div></figure>
        <figure class="chart"><figcaption>${escapeHtml(t(L, "chartLevels"))}</figcaption><div class="canvas-box"><canvas id="chart-levels"></canvas></div></figure>
        <figure class="chart"><figcaption>${escapeHtml(t(L, "chartStatus"))}</figcaption><div class="canvas-box"><canvas id="chart-status"></canvas></div></figure>
        <figure class="chart"><figcaption>${escapeHtml(t(L, "chartFolders"))}</figcaption><div class="canvas-box"><canvas id="chart-folders"></canvas></div></figure>
      </section>
      <p class="note">${escapeHtml(t(L, "chartsNote"))}</p>
      <section class="tasks">
        <div class="toolbar">
          <h2>${escapeHtml(t(L, "tasksHeading"))}</h2>
          <label class="search"><span>${escapeHtml(t(L, "search"))}</span>
            <input id="search" type="search" autocomplete="off" placeholder="${escapeHtml(t(L, "searchPlaceholder"))}" value="${escapeHtml(state.filter.query)}" /></label>
          <div class="segmented" role="group" id="status-filter">
            ${(["all", "live", "archived"] as const)
              .map((s) => `<button type="button" data-status="${s}" class="${state.filter.status === s ? "active" : ""}">${escapeHtml(t(L, s === "all" ? "statusAll" : s === "live" ? "statusLive" : "statusArchived"))}</button>`)
              .join("")}
          </div>
          <select id="level-filter" aria-label="${escapeHtml(t(L, "levelAll"))}">
            <option value="all">${escapeHtml(t(L, "levelAll"))}</option>
            ${CONTEXT_LEVELS.map((level) => `<option value="${level}" ${state.filter.level === level ? "selected" : ""}>${escapeHtml(levelName(level, L))}</option>`).join("")}
          </select>
        </div>
        <div class="table-wrap">
          <table id="tasks">
            <thead><tr>${COLUMNS.map((c) => `<th data-column="${c}" class="${NUMERIC_COLUMNS.has(c) ? "num" : ""} col-${c}" ${c === "row_number" ? "" : 'tabindex="0"'}>${escapeHtml(COLUMN_LABELS[c][L])}<span class="arrow"></span></th>`).join("")}</tr></thead>
            <tbody></tbody>
            <tfoot></tfoot>
          </table>
        </div>
        <p id="visible-status" class="status-line"></p>
      </section>
      </div>
    </main>
    <footer>${escapeHtml(t(L, "footer", { version: VERSION }))}</footer>`;

  el<HTMLButtonElement>("#reload").addEventListener("click", () => {
    const view = shownView();
    void (view === "usage" ? usage!.load() : view === "limits" ? limits!.load(true) : load());
  });
  for (const button of document.querySelectorAll<HTMLButtonElement>(".lang button"))
    button.addEventListener("click", () => setLanguage(button.dataset.lang as Language));
  el<HTMLInputElement>("#search").addEventListener("input", (e) => {
    state.filter.query = (e.target as HTMLInputElement).value;
    applyFilter();
  });
  for (const button of document.querySelectorAll<HTMLButtonElement>("#status-filter button"))
    button.addEventListener("click", () => {
      state.filter.status = button.dataset.status as Filter["status"];
      for (const b of document.querySelectorAll("#status-filter button")) b.classList.toggle("active", b === button);
      applyFilter();
    });
  el<HTMLSelectElement>("#level-filter").addEventListener("change", (e) => {
    state.filter.level = (e.target as HTMLSelectElement).value as Filter["level"];
    applyFilter();
  });
  for (const th of document.querySelectorAll<HTMLTableCellElement>("#tasks thead th")) {
    const column = th.dataset.column as Column;
    if (column === "row_number") continue;
    const activate = () => {
      state.sort = nextSort(state.sort, column as SortColumn);
      // Ties keep the order of the previous display.
      state.shown = sortTasks(state.shown, state.sort);
      renderTable();
    };
    th.addEventListener("click", activate);
    th.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        activate();
      }
    });
  }
  // The views of the previous language would go on polling and counting down.
  usage?.stop();
  usage = new UsageView(el("#usage-view"), state.language, renderLive);
  limits?.stop();
  limits = new LimitsView(el("#limits-view"), state.language, renderLive);
  board = new ChartBoard({
    storage: el("#chart-storage"),
    tokens: el("#chart-tokens"),
    levels: el("#chart-levels"),
    status: el("#chart-status"),
    folders: el("#chart-folders"),
  });
}

let board: ChartBoard;
let usage: UsageView | undefined;
let limits: LimitsView | undefined;
let tasksRenders = 0;
// An explicit reload reports its failure; a passing one while data is shown only dims the live line.
let reloading = false;

const tasksFeed = new DataFeed({
  url: "tasks.json",
  onChange: receiveTasks,
  onFailure: (error) => {
    if (!reloading && (state.snapshot || state.missing)) return;
    state.error = error instanceof Error ? error.message : String(error);
    renderNotice();
  },
  onChecked: renderLive,
});

type View = "tasks" | "usage" | "limits";
const VIEWS: View[] = ["tasks", "usage", "limits"];

// The views beside the task list are chosen by the address's fragment (#usage, #limits), so the
// window can open them directly.
function shownView(): View {
  return location.hash === "#usage" ? "usage" : location.hash === "#limits" ? "limits" : "tasks";
}

function showView(): void {
  const shown = shownView();
  for (const view of VIEWS) {
    el(`#${view}-view`).hidden = view !== shown;
    el(`#nav-${view}`).classList.toggle("active", view === shown);
    el(`#nav-${view}`).setAttribute("aria-current", view === shown ? "page" : "false");
  }
  // Only the data of the view that is seen is followed.
  if (shown === "tasks") tasksFeed.start();
  else tasksFeed.stop();
  if (shown === "usage") usage!.start();
  else usage!.stop();
  if (shown === "limits") limits!.start();
  else limits!.stop();
  renderLive();
}

function shownFeed(): DataFeed {
  const view = shownView();
  return view === "usage" ? usage!.feed : view === "limits" ? limits!.feed : tasksFeed;
}

// The header's live line: when the shown view last got new data, and (calmly) when the local
// server does not answer, e.g. after the program was closed.
function renderLive(): void {
  const box = document.querySelector<HTMLSpanElement>("#live");
  if (!box || !usage || !limits) return;
  const L = state.language;
  const feed = shownFeed();
  const waiting = feed.failures > 0;
  const at = feed.changedAt;
  box.hidden = !at && !waiting;
  box.dataset.state = waiting ? "waiting" : "live";
  const time = at ? clockText(at, new Date(), L) : "";
  box.textContent = waiting ? (at ? t(L, "liveWaiting", { time }) : t(L, "liveWaitingNoData")) : t(L, "liveUpdated", { time });
  box.title = t(L, "liveTip", { seconds: POLL_MS / 1000 });
}

function setLanguage(language: Language): void {
  state.language = language;
  try {
    localStorage.setItem(LANGUAGE_KEY, language);
  } catch {
    // Not kept then; the page still switches.
  }
  renderShell();
  renderAll();
  showView();
}

function renderNotice(): void {
  const L = state.language;
  const notice = el<HTMLDivElement>("#notice");
  if (state.missing) {
    notice.hidden = false;
    notice.className = "notice info";
    notice.innerHTML = `<strong>${escapeHtml(t(L, "noData"))}</strong><span>${escapeHtml(t(L, "noDataText"))}</span>`;
  } else if (state.error) {
    notice.hidden = false;
    notice.className = "notice error";
    notice.textContent = t(L, "loadFailed", { error: state.error });
  } else if (state.snapshot && state.snapshot.meta.errors?.length) {
    notice.hidden = false;
    notice.className = "notice warn";
    notice.innerHTML = `<strong>${escapeHtml(t(L, "cardErrors", { count: state.snapshot.meta.errors.length }))}</strong><span>${state.snapshot.meta.errors
      .slice(0, 3)
      .map(escapeHtml)
      .join("<br>")}</span>`;
  } else {
    notice.hidden = true;
  }
}

function card(label: string, value: string, sub: string, id: string): string {
  return `<div class="card" id="${id}"><div class="label">${escapeHtml(label)}</div><div class="value">${escapeHtml(value)}</div><div class="sub">${escapeHtml(sub)}</div></div>`;
}

function renderCards(): void {
  const L = state.language;
  const stamp = el<HTMLSpanElement>("#stamp");
  const snap = state.snapshot;
  if (!snap) {
    el("#cards").innerHTML = "";
    stamp.textContent = state.loading ? t(L, "loading") : "";
    return;
  }
  const meta = snap.meta;
  const all = summarizeTasks(snap.tasks);
  const scanDate = displayDateTime(meta.generated_at, L);
  stamp.textContent = t(L, "snapshotOf", { time: scanDate });
  el("#cards").innerHTML = [
    card(t(L, "cardTasks"), humanNumber(meta.task_count), t(L, "cardTasksSub", { live: humanNumber(all.activeCount), archived: humanNumber(all.archivedCount) }), "card-tasks"),
    card(t(L, "cardStorage"), humanBytes(meta.storage_bytes), t(L, "cardStorageSub", { files: humanNumber(meta.session_files_seen) }), "card-storage"),
    card(t(L, "cardTokens"), humanNumber(meta.total_tokens), t(L, "cardTokensSub", { percent: percentText(all.averageContextPercent, L) }), "card-tokens"),
    card(t(L, "cardFolders"), humanNumber(all.workspaceCount), t(L, "cardFoldersSub", { size: humanBytes(all.workspaceBytes), files: humanNumber(all.workspaceFiles) }), "card-folders"),
    card(
      t(L, "cardScan"),
      scanDate.slice(0, 10),
      `${scanDate.slice(11)} · ${t(L, "cardScanSub", { scanned: humanNumber(meta.scanned_files), cached: humanNumber(meta.cached_files) })}`,
      "card-scan",
    ),
  ].join("");
}

function renderTable(): void {
  const L = state.language;
  const total = state.snapshot?.tasks.length ?? 0;
  const rows = state.shown
    .map((task, i) => {
      const v = rowValues(task, i + 1, L);
      const level = task.context_percent < 50 ? 0 : task.context_percent < 75 ? 1 : task.context_percent < 90 ? 2 : 3;
      return `<tr data-task-id="${escapeHtml(task.task_id)}" class="${task.archived ? "archived" : ""}">${COLUMNS.map((c) => {
        const text = escapeHtml(v[c]);
        if (c === "percent") return `<td class="num col-percent"><span class="level level-${level}">${text}</span><span class="bar"><span style="width:${Math.min(100, Math.max(0, task.context_percent)).toFixed(1)}%" class="level-bg-${level}"></span></span></td>`;
        if (c === "status") return `<td class="col-status"><span class="pill ${task.archived ? "pill-archived" : "pill-live"}">${text}</span></td>`;
        if (c === "title") return `<td class="col-title" title="${text}"><span class="title-text">${text}</span></td>`;
        if (c === "workspace") return `<td class="col-workspace" title="${text}"><bdi>${text}</bdi></td>`;
        return `<td class="${NUMERIC_COLUMNS.has(c) ? "num " : ""}col-${c}">${text}</td>`;
      }).join("")}</tr>`;
    })
    .join("");
  const body = el<HTMLTableSectionElement>("#tasks tbody");
  body.innerHTML = rows || `<tr class="empty"><td colspan="${COLUMNS.length}">${escapeHtml(state.snapshot ? t(L, "noMatch") : state.loading ? t(L, "loading") : "")}</td></tr>`;
  const summary = summarizeTasks(state.shown);
  const totals = totalsValues(summary, L);
  el("#tasks tfoot").innerHTML = `<tr>${COLUMNS.map((c) => `<td class="${NUMERIC_COLUMNS.has(c) ? "num " : ""}col-${c}">${escapeHtml(totals[c])}</td>`).join("")}</tr>`;
  for (const th of document.querySelectorAll<HTMLTableCellElement>("#tasks thead th")) {
    const sorted = th.dataset.column === state.sort.column;
    th.classList.toggle("sorted", sorted);
    th.setAttribute("aria-sort", sorted ? (state.sort.reverse ? "descending" : "ascending") : "none");
    th.querySelector(".arrow")!.textContent = sorted ? (state.sort.reverse ? " ▼" : " ▲") : "";
  }
  el("#visible-status").textContent = state.snapshot
    ? t(L, "visibleStatus", {
        visible: state.shown.length,
        total,
        folders: summary.workspaceCount,
        duplicates: summary.workspaceDuplicateCount,
        subfolders: summary.workspaceSubfolderCount,
      })
    : "";
}

function applyFilter(): void {
  state.shown = sortTasks(filterTasks(state.snapshot?.tasks ?? [], state.filter), state.sort);
  renderTable();
  board.update(state.shown, state.language);
}

function renderAll(): void {
  renderNotice();
  renderCards();
  applyFilter();
}

// A new version of tasks.json, from the first load, a reload or the live poll: drawn in place,
// so the sort, the filter and the scroll positions stay as the reader left them.
function receiveTasks(version: DataVersion): void {
  if (version.status === 404) {
    state.snapshot = null;
    state.missing = true;
  } else {
    const data = JSON.parse(version.body) as Snapshot;
    if (!data || !Array.isArray(data.tasks) || !data.meta) throw new Error("tasks.json");
    state.snapshot = data;
    state.missing = false;
  }
  state.error = null;
  state.loading = false;
  keepingPlace(el("#tasks-view"), renderAll);
  document.body.dataset.tasksRendered = String(++tasksRenders);
}

async function load(): Promise<void> {
  state.loading = true;
  reloading = true;
  el<HTMLButtonElement>("#reload").disabled = true;
  renderCards();
  let outcome: CheckOutcome | undefined;
  try {
    outcome = await tasksFeed.check(true);
  } finally {
    reloading = false;
    state.loading = false;
    el<HTMLButtonElement>("#reload").disabled = false;
    document.body.dataset.loaded = String(Date.now());
  }
  // A new version was drawn as it came; otherwise the loading texts go and a failure shows.
  if (outcome !== "changed") renderAll();
}

renderShell();
renderAll();
window.addEventListener("hashchange", showView);
// The first load is under way before the feed starts following, so it is not asked for twice.
void load();
showView();
