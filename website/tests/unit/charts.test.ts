import { describe, expect, it } from "vitest";
import { chartConfigs, niceStep, valueAxis } from "../../src/charts";
import type { TaskObject } from "../../src/types";

describe("axis steps", () => {
  it("steps bytes in whole units of 1024 and numbers in 1-2-5 steps", () => {
    expect(niceStep(2 * 1024 * 1024, true)).toBe(0.5 * 1024 * 1024);
    expect(niceStep(1900 * 1024, true)).toBe(512 * 1024); // 1,86 MB: steps of 0,5 MB
    expect(niceStep(900 * 1024, true)).toBe(500 * 1024);
    expect(niceStep(8_000_000, false)).toBe(2_000_000);
    expect(niceStep(0, false)).toBeUndefined();
  });

  it("never steps below one byte or one token", () => {
    expect(niceStep(2, true)).toBe(1);
    expect(niceStep(3, false)).toBe(1);
  });
});

function task(id: string, workspace: string, workspaceBytes: number | null): TaskObject {
  return {
    task_id: id,
    title: `Aufgabe ${id}`,
    activity_at: "2025-03-01T10:00:00+01:00",
    title_updated_at: null,
    storage_bytes: 2048,
    total_tokens: 100,
    input_tokens: 90,
    cached_input_tokens: 0,
    output_tokens: 10,
    reasoning_tokens: 0,
    context_tokens: 10,
    context_window: 1000,
    context_percent: 1,
    workspace,
    workspace_bytes: workspaceBytes,
    workspace_files: workspaceBytes === null ? null : 1,
    session_files: 1,
    archived: false,
    storage_human: "",
    workspace_size_human: "",
    total_tokens_human: "",
    context_tokens_human: "",
  };
}

// The tick texts of a bar chart's value axis where its range is fixed (an empty chart).
function fixedTicks(config: ReturnType<typeof chartConfigs>["folders"]): string[] {
  const x = config.options!.scales!.x as { max?: number; ticks: { stepSize?: number; callback: (value: number) => string } };
  const max = x.max!;
  const step = x.ticks.stepSize!;
  const format = x.ticks.callback;
  const texts: string[] = [];
  for (let v = 0; v <= max; v += step) texts.push(format(v));
  return texts;
}

describe("bar charts without bars", () => {
  it.each([
    ["no tasks", [] as TaskObject[]],
    ["tasks without a working folder", [task("a", "", null), task("b", "", null)]],
    ["working folders of unknown size", [task("a", "/w/a", null)]],
  ])("%s: the workspace chart is empty with a readable axis", (_name, tasks) => {
    const folders = chartConfigs(tasks, "de").folders;
    expect(folders.data.labels).toEqual([]);
    expect(fixedTicks(folders)).toEqual(["0 B", "512 B", "1,0 KB"]);
  });

  it("an empty count chart reads 0 to 4 in whole steps", () => {
    const tokens = chartConfigs([], "en").tokens;
    expect(fixedTicks(tokens)).toEqual(["0", "1", "2", "3", "4"]);
  });

  it("all-zero bars get the empty axis, real bars leave the range to the chart", () => {
    expect(valueAxis([0, 0], true)).toEqual({ max: 1024, stepSize: 512 });
    expect(valueAxis([NaN], false)).toEqual({ max: 4, stepSize: 1 });
    expect(valueAxis([3000, 10], false)).toEqual({ max: undefined, stepSize: 1000 });
    const folders = chartConfigs([task("a", "/w/a", 5 * 1024 * 1024), task("b", "/w/b", 0)], "de").folders;
    expect(folders.data.labels).toEqual(["w/a", "w/b"]);
    expect(folders.options!.scales!.x!.max).toBeUndefined();
  });
});
