import { describe, expect, it } from "vitest";
import { filterTasks, INITIAL_SORT, nextSort, rowValues, sortTasks, totalsValues, type SortState } from "../../src/table";
import { summarizeTasks } from "../../src/summary";
import type { TaskObject } from "../../src/types";

function task(id: string, fields: Partial<TaskObject> = {}): TaskObject {
  return {
    task_id: id,
    title: id,
    activity_at: "2025-03-01T14:05:09+01:00",
    title_updated_at: null,
    storage_bytes: 0,
    total_tokens: 0,
    input_tokens: 0,
    cached_input_tokens: 0,
    output_tokens: 0,
    reasoning_tokens: 0,
    context_tokens: 0,
    context_window: 0,
    context_percent: 0,
    workspace: "",
    workspace_bytes: null,
    workspace_files: null,
    session_files: 1,
    archived: false,
    storage_human: "",
    workspace_size_human: "",
    total_tokens_human: "",
    context_tokens_human: "",
    ...fields,
  };
}

const ids = (tasks: TaskObject[]) => tasks.map((t) => t.task_id);

describe("sorting", () => {
  it("starts by size descending; title, status and workspace start ascending, others descending", () => {
    expect(INITIAL_SORT).toEqual({ column: "storage", reverse: true });
    expect(nextSort(INITIAL_SORT, "title")).toEqual({ column: "title", reverse: false });
    expect(nextSort(INITIAL_SORT, "status")).toEqual({ column: "status", reverse: false });
    expect(nextSort(INITIAL_SORT, "workspace")).toEqual({ column: "workspace", reverse: false });
    expect(nextSort(INITIAL_SORT, "tokens")).toEqual({ column: "tokens", reverse: true });
    expect(nextSort(INITIAL_SORT, "storage")).toEqual({ column: "storage", reverse: false });
  });

  it("is stable in both directions", () => {
    const tasks = [task("a", { archived: true }), task("b"), task("c", { archived: true }), task("d")];
    const up: SortState = { column: "status", reverse: false };
    expect(ids(sortTasks(tasks, up))).toEqual(["b", "d", "a", "c"]);
    // Descending keeps equal keys in their previous order instead of reversing them.
    const down = sortTasks(sortTasks(tasks, up), nextSort(up, "status"));
    expect(ids(down)).toEqual(["a", "c", "b", "d"]);
  });

  it("sorts texts by folded code points and times by the instant", () => {
    const tasks = [task("1", { title: "Zebra" }), task("2", { title: "äpfel" }), task("3", { title: "Birne" })];
    expect(ids(sortTasks(tasks, { column: "title", reverse: false }))).toEqual(["3", "1", "2"]);
    const times = [
      task("x", { activity_at: "2025-03-01T10:00:00+01:00" }), // 09:00 UTC
      task("y", { activity_at: "2025-03-01T09:30:00+00:00" }), // 09:30 UTC
    ];
    expect(ids(sortTasks(times, { column: "activity", reverse: true }))).toEqual(["y", "x"]);
  });

  it("puts unmeasured folders below every measured one when descending", () => {
    const tasks = [task("none"), task("zero", { workspace_bytes: 0, workspace_files: 0 }), task("big", { workspace_bytes: 10, workspace_files: 1 })];
    expect(ids(sortTasks(tasks, { column: "workspace_size", reverse: true }))).toEqual(["big", "zero", "none"]);
  });
});

describe("filter", () => {
  const tasks = [
    task("1", { title: "Straße bauen", workspace: "/w/a" }),
    task("2", { title: "Other", workspace: "/home/me/Projekt-X" }),
    task("3", { title: "Archiviert", archived: true, context_percent: 95 }),
  ];
  it("finds a piece of title or working folder, folded, trimmed, not split into words", () => {
    expect(ids(filterTasks(tasks, { query: "  STRASSE ", status: "all", level: "all" }))).toEqual(["1"]);
    expect(ids(filterTasks(tasks, { query: "projekt-x", status: "all", level: "all" }))).toEqual(["2"]);
    expect(ids(filterTasks(tasks, { query: "straße other", status: "all", level: "all" }))).toEqual([]);
    expect(ids(filterTasks(tasks, { query: "", status: "all", level: "all" }))).toEqual(["1", "2", "3"]);
  });
  it("narrows by status and context level", () => {
    expect(ids(filterTasks(tasks, { query: "", status: "archived", level: "all" }))).toEqual(["3"]);
    expect(ids(filterTasks(tasks, { query: "", status: "live", level: "all" }))).toEqual(["1", "2"]);
    expect(ids(filterTasks(tasks, { query: "", status: "all", level: "sehr hoch" }))).toEqual(["3"]);
  });
});

describe("cells and totals", () => {
  it("formats a row like the window", () => {
    const row = rowValues(task("t", { storage_bytes: 1536, total_tokens: 1234567, context_percent: 80, archived: true }), 1000, "de");
    expect(row.row_number).toBe("1.000");
    expect(row.status).toBe("Archiv");
    expect(row.storage).toBe("1,5 KB");
    expect(row.tokens).toBe("1.234.567");
    expect(row.percent).toBe("80,0 % · hoch");
    expect(row.activity).toBe("01.03.2025 14:05:09");
    expect(row.workspace_size).toBe("—");
    expect(row.workspace_files).toBe("—");
    expect(rowValues(task("t"), 1, "en").status).toBe("Live");
  });

  it("sums visible tasks and counts working folders once", () => {
    const tasks = [
      task("a", { workspace: "E:\\Codex\\Proj", workspace_bytes: null, workspace_files: null, storage_bytes: 100 }),
      task("b", { workspace: "e:/codex/proj/", workspace_bytes: 2048, workspace_files: 3, storage_bytes: 50, archived: true }),
      task("c", { workspace: "E:\\Codex\\Proj\\sub", workspace_bytes: 999, workspace_files: 9, context_percent: 90 }),
      task("d", { workspace: "E:\\Codexy", workspace_bytes: 1024, workspace_files: 1 }),
    ];
    const s = summarizeTasks(tasks);
    expect(s.workspaceCount).toBe(2);
    expect(s.workspaceDuplicateCount).toBe(1);
    expect(s.workspaceSubfolderCount).toBe(1);
    // The measured duplicate stands for the folder; the subfolder is not added again.
    expect(s.workspaceBytes).toBe(3072);
    expect(s.workspaceFiles).toBe(4);
    const de = totalsValues(s, "de");
    expect(de.status).toBe("Live 3 · Archiv 1");
    expect(de.title).toBe("Σ 4 Aufgaben");
    expect(de.storage).toBe("150 B");
    expect(de.percent).toBe("Ø 22,5 % · niedrig");
    expect(de.workspace).toBe("Σ 2 Hauptordner");
    expect(totalsValues(s, "en").percent).toBe("Ø 22.5% · low");
    const empty = totalsValues(summarizeTasks([]), "de");
    expect(empty.percent).toBe("Ø 0,0 % · niedrig");
    expect(empty.workspace_size).toBe("0 B");
  });

  it("shows, sums and sorts the input, cache, output and reasoning counters", () => {
    const tasks = [
      task("a", { input_tokens: 1200, cached_input_tokens: 800, output_tokens: 30, reasoning_tokens: 7 }),
      task("b", { input_tokens: 5000, cached_input_tokens: 100, output_tokens: 2, reasoning_tokens: 1 }),
    ];
    const row = rowValues(tasks[0]!, 1, "de");
    expect([row.input, row.cache, row.output, row.reasoning]).toEqual(["1.200", "800", "30", "7"]);
    const totals = totalsValues(summarizeTasks(tasks), "de");
    expect([totals.input, totals.cache, totals.output, totals.reasoning]).toEqual(["6.200", "900", "32", "8"]);
    expect(ids(sortTasks(tasks, nextSort(INITIAL_SORT, "input")))).toEqual(["b", "a"]);
    expect(ids(sortTasks(tasks, nextSort(INITIAL_SORT, "cache")))).toEqual(["a", "b"]);
    expect(ids(sortTasks(tasks, nextSort(INITIAL_SORT, "output")))).toEqual(["a", "b"]);
    expect(ids(sortTasks(tasks, nextSort(INITIAL_SORT, "reasoning")))).toEqual(["a", "b"]);
  });

  it("keeps separate drives and POSIX folders apart", () => {
    const s = summarizeTasks([
      task("a", { workspace: "C:\\a", workspace_bytes: 1, workspace_files: 1 }),
      task("b", { workspace: "E:\\a\\b", workspace_bytes: 1, workspace_files: 1 }),
      task("c", { workspace: "/home/a", workspace_bytes: 1, workspace_files: 1 }),
      task("d", { workspace: "/home/a/./b/../b", workspace_bytes: 1, workspace_files: 1 }),
      task("e", { workspace: "/home/ab", workspace_bytes: 1, workspace_files: 1 }),
    ]);
    expect(s.workspaceCount).toBe(4);
    expect(s.workspaceSubfolderCount).toBe(1);
  });
});
