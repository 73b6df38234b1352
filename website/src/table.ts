// Filter, sort and cell texts of the task table: the rules of the program's window.

import { caseFold, compareCodePoints, contextLevel, displayDateTime, humanBytes, humanNumber, instantOf, percentText } from "./format";
import { t } from "./i18n";
import type { Summary } from "./summary";
import type { Language, TaskObject } from "./types";
import { fixed1, levelName } from "./format";

export const COLUMNS = [
  "row_number",
  "status",
  "title",
  "storage",
  "tokens",
  "input",
  "cache",
  "output",
  "reasoning",
  "context",
  "percent",
  "activity",
  "workspace",
  "workspace_size",
  "workspace_files",
] as const;
export type Column = (typeof COLUMNS)[number];
export type SortColumn = Exclude<Column, "row_number">;

export const NUMERIC_COLUMNS = new Set<Column>(["row_number", "storage", "tokens", "input", "cache", "output", "reasoning", "context", "percent", "workspace_size", "workspace_files"]);

// Title, status and workspace sort ascending on their first click, every other column descending.
const ASCENDING_FIRST = new Set<SortColumn>(["title", "status", "workspace"]);

export interface SortState {
  column: SortColumn;
  reverse: boolean;
}

export const INITIAL_SORT: SortState = { column: "storage", reverse: true };

export function nextSort(current: SortState, column: SortColumn): SortState {
  if (current.column === column) return { column, reverse: !current.reverse };
  return { column, reverse: !ASCENDING_FIRST.has(column) };
}

type Key = number | string;

function sortKey(task: TaskObject, column: SortColumn): Key {
  switch (column) {
    case "title":
      return caseFold(task.title);
    case "status":
      return task.archived ? 1 : 0;
    case "storage":
      return task.storage_bytes;
    case "tokens":
      return task.total_tokens;
    case "input":
      return task.input_tokens;
    case "cache":
      return task.cached_input_tokens;
    case "output":
      return task.output_tokens;
    case "reasoning":
      return task.reasoning_tokens;
    case "context":
      return task.context_tokens;
    case "percent":
      return task.context_percent;
    case "activity":
      return instantOf(task.activity_at);
    case "workspace":
      return caseFold(task.workspace ?? "");
    case "workspace_size":
      return task.workspace_bytes ?? -1;
    case "workspace_files":
      return task.workspace_files ?? -1;
  }
}

function compareKeys(a: Key, b: Key): number {
  if (typeof a === "string" && typeof b === "string") return compareCodePoints(a, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

// Stable in both directions: equal keys keep their order, also when descending.
export function sortTasks(tasks: TaskObject[], sort: SortState): TaskObject[] {
  const keyed = tasks.map((task, index) => ({ task, index, key: sortKey(task, sort.column) }));
  keyed.sort((x, y) => {
    const c = compareKeys(x.key, y.key);
    if (c !== 0) return sort.reverse ? -c : c;
    return x.index - y.index;
  });
  return keyed.map((k) => k.task);
}

export interface Filter {
  query: string;
  status: "all" | "live" | "archived";
  level: "all" | "niedrig" | "erhöht" | "hoch" | "sehr hoch";
}

export const EMPTY_FILTER: Filter = { query: "", status: "all", level: "all" };

// The search text, trimmed and case-folded, is looked for as one piece in the title or the
// working folder; status and context level narrow further.
export function filterTasks(tasks: TaskObject[], filter: Filter): TaskObject[] {
  const query = caseFold(filter.query.trim());
  return tasks.filter((task) => {
    if (filter.status === "live" && task.archived) return false;
    if (filter.status === "archived" && !task.archived) return false;
    if (filter.level !== "all" && contextLevel(task.context_percent) !== filter.level) return false;
    if (!query) return true;
    return caseFold(task.title).includes(query) || caseFold(task.workspace ?? "").includes(query);
  });
}

export function rowValues(task: TaskObject, rowNumber: number, language: Language): Record<Column, string> {
  return {
    row_number: humanNumber(rowNumber),
    status: task.archived ? t(language, "archive") : t(language, "live"),
    title: task.title,
    storage: humanBytes(task.storage_bytes),
    tokens: humanNumber(task.total_tokens),
    input: humanNumber(task.input_tokens),
    cache: humanNumber(task.cached_input_tokens),
    output: humanNumber(task.output_tokens),
    reasoning: humanNumber(task.reasoning_tokens),
    context: humanNumber(task.context_tokens),
    percent: percentText(task.context_percent, language),
    activity: displayDateTime(task.activity_at, language),
    workspace: task.workspace ?? "",
    workspace_size: task.workspace_bytes === null ? "—" : humanBytes(task.workspace_bytes),
    workspace_files: task.workspace_files === null ? "—" : humanNumber(task.workspace_files),
  };
}

export function totalsValues(summary: Summary, language: Language): Record<Column, string> {
  const average = summary.averageContextPercent;
  const level = levelName(contextLevel(average), language);
  const percent = language === "de" ? `Ø ${fixed1(average)} % · ${level}`.replace(/\./g, ",") : `Ø ${fixed1(average)}% · ${level}`;
  return {
    row_number: "—",
    status: t(language, "totalsStatus", { live: summary.activeCount, archived: summary.archivedCount }),
    title: t(language, "totalsTitle", { count: summary.taskCount }),
    storage: humanBytes(summary.storageBytes),
    tokens: humanNumber(summary.totalTokens),
    input: humanNumber(summary.inputTokens),
    cache: humanNumber(summary.cachedInputTokens),
    output: humanNumber(summary.outputTokens),
    reasoning: humanNumber(summary.reasoningTokens),
    context: humanNumber(summary.contextTokens),
    percent,
    activity: "—",
    workspace: t(language, "totalsFolders", { count: summary.workspaceCount }),
    workspace_size: humanBytes(summary.workspaceBytes),
    workspace_files: humanNumber(summary.workspaceFiles),
  };
}
