import { describe, expect, it } from "vitest";
import type { Language } from "../../src/types";
import { dailyByProject, filterUsage, groupBy, groupCost, moneyText, NO_PROJECT, OTHER, projectKey, readProblemText, unindexedShare, type UsageDocument, type UsageRow } from "../../src/usage";

function row(date: string | null, project: string | null, model: string | null, total: number, cost: number | null): UsageRow {
  return {
    date,
    task_id: `${project}-${model}`,
    title: "t",
    project,
    model,
    input_tokens: total - 1,
    cached_input_tokens: 0,
    output_tokens: 1,
    reasoning_output_tokens: 0,
    total_tokens: total,
    cost_usd: cost,
  };
}

const rows = [
  row("2025-03-01", "/a", "gpt-5", 100, 1),
  row("2025-03-03", "/a", "local", 10, null),
  row("2025-03-03", null, "gpt-5", 50, 0.5),
  row("2025-03-04", "/b", "gpt-5", 70, 0.7),
];

describe("usage rows", () => {
  it("filters by an inclusive date range and by project, tasks without one included", () => {
    expect(filterUsage(rows, { since: "2025-03-02", until: "2025-03-03", project: "" }).map((r) => r.total_tokens)).toEqual([10, 50]);
    expect(filterUsage(rows, { since: "", until: "", project: NO_PROJECT }).map((r) => r.total_tokens)).toEqual([50]);
    expect(filterUsage(rows, { since: "", until: "", project: "/a" })).toHaveLength(2);
  });

  it("groups by most tokens; a group with unpriced tokens has no cost, not 0", () => {
    const byProject = groupBy(rows, projectKey);
    expect(byProject.map((g) => [g.key, g.total, groupCost(g)])).toEqual([
      ["/a", 110, null],
      ["/b", 70, 0.7],
      [NO_PROJECT, 50, 0.5],
    ]);
    expect(byProject[0]!.pricedCost).toBe(1);
    expect(byProject[0]!.unpricedTokens).toBe(10);
    expect(moneyText(null, "de")).toBe("kein Preis");
    expect(moneyText(1234.5, "de")).toBe("1.234,50");
    expect(moneyText(1234.5, "en")).toBe("1,234.50");
  });

  it("stacks every day from the first to the last by project, the smaller ones together", () => {
    const stack = dailyByProject(rows, 2);
    expect(stack.days).toEqual(["2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04"]);
    expect(stack.projects).toEqual(["/a", "/b", OTHER]);
    expect(stack.values).toEqual([
      [100, 0, 10, 0],
      [0, 0, 0, 70],
      [0, 0, 50, 0],
    ]);
    expect(dailyByProject([row(null, "/a", "m", 5, 1)])).toEqual({ days: [], projects: [], values: [] });
  });
});

describe("what could not be read", () => {
  const cases: [string, Partial<UsageDocument>, Language, string | null][] = [
    ["incomplete, several", { errors: ["/a: denied", "/b: denied", "/c: gone"], complete: false }, "de", "Die Summen sind unvollständig: 3 Dateien oder Ordner konnten nicht gelesen werden."],
    ["incomplete, one", { errors: ["/s: denied"], complete: false }, "de", "Die Summen sind unvollständig: 1 Datei oder Ordner konnte nicht gelesen werden."],
    ["incomplete, many", { errors: Array.from({ length: 1200 }, (_, i) => `/f${i}: denied`), complete: false }, "en", "The totals are incomplete: 1,200 files or folders could not be read."],
    ["incomplete without a list", { complete: false }, "en", "The totals are incomplete: not every file and folder could be read."],
    ["errors of a document without the flag", { errors: ["/a: denied", "/b: denied"] }, "de", "2 Sitzungsdateien konnten nicht gelesen werden"],
    ["complete", { errors: [], complete: true }, "de", null],
    ["nothing said", {}, "en", null],
  ];
  it.each(cases)("%s", (_name, extra, language, text) => {
    expect(readProblemText({ status: "ready", rows, ...extra }, language)).toBe(text);
  });
});

describe("tasks the title index does not list", () => {
  it("count like every other row, in their project", () => {
    const unlisted = { ...row("2025-03-02", "/a", "gpt-5", 40, 0.4), title: null };
    const groups = groupBy([...rows, unlisted], projectKey);
    expect(groups.find((g) => g.key === "/a")?.total).toBe(150);
    expect(filterUsage([unlisted], { since: "2025-03-02", until: "2025-03-02", project: "/a" })).toEqual([unlisted]);
  });

  it("are told apart: how many tasks and tokens of the rows shown", () => {
    const unlisted = (date: string, id: string, total: number): UsageRow => ({ ...row(date, "/a", "gpt-5", total, 0.1), task_id: id, title: null });
    // One task on two days is one task; a listed task with an empty title is no unlisted one.
    const shown = [...rows, unlisted("2025-03-02", "u1", 40), unlisted("2025-03-05", "u1", 5), unlisted("2025-03-05", "u2", 7), { ...row("2025-03-05", "/a", "gpt-5", 9, 0.1), title: "" }];
    expect(unindexedShare(shown)).toEqual({ tasks: 2, tokens: 52 });
    expect(unindexedShare(rows)).toEqual({ tasks: 0, tokens: 0 });
  });
});
