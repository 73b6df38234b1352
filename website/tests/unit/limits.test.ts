import { describe, expect, it } from "vitest";
import { TEXTS } from "../../src/i18n";
import {
  consumptionColumns,
  consumptionMatrix,
  documentKey,
  familyBlocked,
  type FamilyFacts,
  historySeries,
  historySpan,
  leftText,
  limitPercent,
  lineData,
  momentText,
  paceText,
  pointsText,
  reachedHolds,
  spanText,
  stateKey,
  timeTicks,
  windowName,
  windowNow,
} from "../../src/limits";
import type { Language, LimitFamily, LimitHistoryPoint, LimitWindow, LimitsDocument } from "../../src/types";

// Local times, so the cases hold in any time zone the tests run in. 16 Dec 2026 is a Wednesday.
const local = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute).getTime();
const iso = (ms: number) => new Date(ms).toISOString();
const NOW = local(16, 15, 0);

function win(extra: Partial<LimitWindow> = {}): LimitWindow {
  return {
    window_minutes: 300,
    used_percent: 42,
    resets_at: iso(local(16, 18)),
    observed_at: iso(local(16, 14, 5)),
    reset_since: false,
    blocking: false,
    full_at: null,
    full_before_reset: null,
    ...extra,
  };
}

function family(extra: Partial<LimitFamily> = {}): LimitFamily {
  return { limit_id: "codex", limit_name: null, plan_type: "plus", rate_limit_reached_type: null, blocking: false, windows: [win()], ...extra };
}

describe("window names", () => {
  it.each([
    [300, "de", "5 h"],
    [300, "en", "5 h"],
    [10080, "de", "Woche"],
    [10080, "en", "Week"],
    [1440, "de", "1 T"],
    [2880, "en", "2 d"],
    [60, "en", "1 h"],
    [90, "de", "90 min"],
    [45, "en", "45 min"],
  ] as [number, Language, string][])("%d minutes in %s: %s", (minutes, language, text) => {
    expect(windowName(minutes, language)).toBe(text);
  });
});

describe("percent and point texts", () => {
  it.each([
    [42, "42 %", "42%"],
    [42.5, "42,5 %", "42.5%"],
    [0, "0 %", "0%"],
    [-0, "0 %", "0%"],
    [100, "100 %", "100%"],
    [12.34, "12,3 %", "12.3%"],
  ])("%d", (value, de, en) => {
    expect(limitPercent(value, "de")).toBe(de);
    expect(limitPercent(value, "en")).toBe(en);
    expect(pointsText(value, "de")).toBe(de.replace(" %", ""));
  });
});

describe("countdown", () => {
  const s = 1000;
  it.each([
    [0, "0 s", "0 s"],
    [-5 * s, "0 s", "0 s"], // a reset time just passed never counts negative
    [59_999, "59 s", "59 s"],
    [60 * s, "1 min 0 s", "1 min 0 s"],
    [3599 * s, "59 min 59 s", "59 min 59 s"],
    [3600 * s, "1 h 0 min", "1 h 0 min"],
    [(5 * 3600 + 5 * 60 + 30) * s, "5 h 5 min", "5 h 5 min"],
    [(86400 + 2 * 3600) * s, "1 T 2 h 0 min", "1 d 2 h 0 min"],
    [(6 * 86400 + 23 * 3600 + 59 * 60 + 59) * s, "6 T 23 h 59 min", "6 d 23 h 59 min"],
  ])("%d ms", (ms, de, en) => {
    expect(leftText(ms, "de")).toBe(de);
    expect(leftText(ms, "en")).toBe(en);
  });
});

describe("moments in local time", () => {
  it.each([
    ["later today", local(16, 23, 59), "today", "23:59", "23:59"],
    ["earlier today", local(16, 8, 5), "today", "08:05", "08:05"],
    ["tomorrow", local(17, 11), "weekday", "Do 11:00", "Thu 11:00"],
    ["within six days", local(22, 14, 59), "weekday", "Di 14:59", "Tue 14:59"],
    ["six days ahead", local(22, 15), "date", "22.12.2026 15:00", "2026-12-22 15:00"],
    ["yesterday", local(15, 9), "date", "15.12.2026 09:00", "2026-12-15 09:00"],
  ])("%s", (_name, at, kind, de, en) => {
    expect(momentText(at, NOW, "de")).toEqual({ kind, text: de });
    expect(momentText(at, NOW, "en")).toEqual({ kind, text: en });
  });
});

describe("pace line", () => {
  const tomorrow11 = iso(local(17, 11));
  it.each([
    ["full before the reset, tomorrow", win({ resets_at: iso(local(17, 14)), full_at: tomorrow11, full_before_reset: true }), "Bei diesem Tempo voll am Do 11:00 – vor dem Reset", "At this pace full Thu 11:00 – before the reset"],
    ["full before the reset, today", win({ full_at: iso(local(16, 16, 10)), full_before_reset: true }), "Bei diesem Tempo voll um 16:10 – vor dem Reset", "At this pace full at 16:10 – before the reset"],
    ["full only after the reset", win({ full_at: tomorrow11, full_before_reset: false }), "Bei diesem Tempo reicht es bis zum Reset", "At this pace it lasts until the reset"],
    ["no reset time known", win({ resets_at: null, full_at: tomorrow11, full_before_reset: true }), "Bei diesem Tempo voll am Do 11:00", "At this pace full Thu 11:00"],
    ["no pace", win(), "Kein Tempo: zu wenig Daten oder zuletzt kein Anstieg", "No pace: too little data or no recent rise"],
    ["reset since", win({ reset_since: true, resets_at: iso(local(16, 14)), full_at: tomorrow11, full_before_reset: true }), null, null],
    ["reset time passed after the data", win({ resets_at: iso(local(16, 14, 59)), full_at: tomorrow11, full_before_reset: true }), null, null],
    ["blocking", win({ used_percent: 100, blocking: true }), null, null],
    // A full time that has come is no estimate, whatever the document says.
    ["a full time that has passed", win({ full_at: iso(local(16, 14, 43)), full_before_reset: true }), "Kein Tempo: zu wenig Daten oder zuletzt kein Anstieg", "No pace: too little data or no recent rise"],
    ["a full time this very moment", win({ full_at: iso(NOW), full_before_reset: true }), "Kein Tempo: zu wenig Daten oder zuletzt kein Anstieg", "No pace: too little data or no recent rise"],
  ])("%s", (_name, w, de, en) => {
    expect(paceText(w, NOW, "de")).toBe(de);
    expect(paceText(w, NOW, "en")).toBe(en);
  });
});

describe("window and family state now", () => {
  it.each([
    ["in use", win(), { reset: false, blocked: false, shown: 42, lastSeen: null }],
    ["blocking until a later reset", win({ used_percent: 100, blocking: true }), { reset: false, blocked: true, shown: 100, lastSeen: null }],
    ["reset since the data", win({ used_percent: 83, reset_since: true, resets_at: iso(local(16, 9)) }), { reset: true, blocked: false, shown: 0, lastSeen: 83 }],
    ["its reset time passed while open", win({ used_percent: 100, blocking: true, resets_at: iso(local(16, 15)) }), { reset: true, blocked: false, shown: 0, lastSeen: 100 }],
    ["no reset time", win({ resets_at: null, used_percent: 7 }), { reset: false, blocked: false, shown: 7, lastSeen: null }],
  ])("%s", (_name, w, state) => {
    expect(windowNow(w, NOW)).toEqual(state);
  });

  const passed = iso(local(16, 14));
  it.each([
    ["nothing blocks", family(), false],
    ["a blocking window", family({ blocking: true, windows: [win(), win({ window_minutes: 10080, used_percent: 100, blocking: true })] }), true],
    ["the blocking window has reset meanwhile", family({ blocking: true, windows: [win({ used_percent: 100, blocking: true, resets_at: passed })] }), false],
    ["Codex reports the limit reached", family({ blocking: true, rate_limit_reached_type: "rate_limit_reached" }), true],
    ["reported, and a window reset after the data", family({ blocking: true, rate_limit_reached_type: "rate_limit_reached", windows: [win(), win({ window_minutes: 10080, resets_at: passed })] }), false],
    ["reported, a window had already reset before the data", family({ blocking: true, rate_limit_reached_type: "x", windows: [win({ reset_since: true, resets_at: passed })] }), true],
    ["reported without windows", family({ blocking: true, rate_limit_reached_type: "x", windows: [] }), true],
  ])("%s", (_name, f, blocked) => {
    expect(familyBlocked(f, NOW)).toBe(blocked);
  });

  // With the time of the snapshot that reported it, the reached type holds until a window of the
  // family resets after that time, whether before the data was written or while the page is open.
  const said = (f: LimitFamily, at: number): FamilyFacts => ({ ...f, observed_at: iso(at) });
  const reached = { blocking: true, rate_limit_reached_type: "rate_limit_reached" };
  it.each([
    ["its window resets later", said(family(reached), local(16, 14)), true],
    ["its window reset after it, before the data", said(family({ ...reached, windows: [win({ reset_since: true, resets_at: iso(local(16, 12)) })] }), local(16, 11)), false],
    ["its window reset after it, while the page is open", said(family({ ...reached, windows: [win({ resets_at: iso(local(16, 14, 59)) })] }), local(16, 14)), false],
    ["its window reset before it", said(family({ ...reached, windows: [win({ reset_since: true, resets_at: iso(local(16, 10)) })] }), local(16, 11)), true],
    ["no reset time known", said(family({ ...reached, windows: [win({ resets_at: null })] }), local(16, 11)), true],
    ["reported without windows", said(family({ ...reached, windows: [] }), local(16, 11)), true],
    ["nothing reported", said(family(), local(16, 14)), false],
  ] as [string, FamilyFacts, boolean][])("reached, %s", (_name, f, holds) => {
    expect(reachedHolds(f, NOW)).toBe(holds);
    expect(familyBlocked(f, NOW)).toBe(holds);
  });

  it("the state key changes exactly when a reset time passes", () => {
    const families = [family({ windows: [win({ resets_at: iso(local(16, 15, 30)) })] })];
    const before = stateKey(families, local(16, 15, 29));
    expect(stateKey(families, local(16, 15, 29) + 59_000)).toBe(before);
    expect(stateKey(families, local(16, 15, 30))).not.toBe(before);
  });
});

describe("when the view draws again", () => {
  const ready: LimitsDocument = { status: "ready", generated_at: "2026-12-16T15:00:00+01:00", limits: [] };
  it.each([
    ["the same ready document", ready, { ...ready, limits: [family()] }, true],
    ["a ready document written later", ready, { ...ready, generated_at: "2026-12-16T15:00:05+01:00" }, false],
    ["progress while building", { status: "building", percent: 10 }, { status: "building", percent: 20 }, false],
    ["the same progress", { status: "building", percent: 10 }, { status: "building", percent: 10 }, true],
    ["building, then ready", { status: "building" }, ready, false],
    ["another failure", { status: "failed", message: "a" }, { status: "failed", message: "b" }, false],
  ] as [string, LimitsDocument, LimitsDocument, boolean][])("%s", (_name, a, b, same) => {
    expect(documentKey(a) === documentKey(b)).toBe(same);
  });
});

describe("consumption tables", () => {
  const doc: LimitsDocument = {
    status: "ready",
    limits: [
      family({ windows: [win(), win({ window_minutes: 10080 })] }),
      family({ limit_id: "codex_other", limit_name: "Other", windows: [win()] }),
    ],
    tasks: [
      { task_id: "a", title: "A", project: "/p", consumed: [{ limit_id: "codex", window_minutes: 10080, percent: 2 }, { limit_id: "codex", window_minutes: 300, percent: 5 }] },
      { task_id: "b", title: null, project: null, consumed: [{ limit_id: "old", window_minutes: 60, percent: 1 }, { limit_id: "codex", window_minutes: 300, percent: 3 }] },
    ],
    projects: [{ project: "/p", consumed: [{ limit_id: "codex", window_minutes: 1440, percent: 4 }] }],
  };

  it("columns follow the current windows, then windows only the consumption names", () => {
    expect(consumptionColumns(doc)).toEqual([
      { limit_id: "codex", window_minutes: 300 },
      { limit_id: "codex", window_minutes: 10080 },
      { limit_id: "codex_other", window_minutes: 300 },
      { limit_id: "codex", window_minutes: 1440 },
      { limit_id: "old", window_minutes: 60 },
    ]);
  });

  it("puts each figure under its window, 0 where a row has none, and sums the columns", () => {
    const columns = consumptionColumns(doc);
    const rows = [
      ...doc.tasks!,
      // The same window twice in one row adds up; an unreadable figure counts as nothing.
      { consumed: [{ limit_id: "codex", window_minutes: 300, percent: 1.5 }, { limit_id: "codex", window_minutes: 300, percent: 1 }, { limit_id: "codex", window_minutes: 10080, percent: NaN }] },
    ];
    expect(consumptionMatrix(rows, columns)).toEqual({
      cells: [
        [5, 2, 0, 0, 0],
        [3, 0, 0, 0, 1],
        [2.5, 0, 0, 0, 0],
      ],
      totals: [10.5, 2, 0, 0, 1],
    });
    expect(consumptionMatrix([], columns).totals).toEqual([0, 0, 0, 0, 0]);
  });
});

describe("history", () => {
  const point = (limit_id: string, minutes: number, at: string, used: number, reset = false): LimitHistoryPoint => ({
    limit_id,
    window_minutes: minutes,
    at,
    used_percent: used,
    resets_at: null,
    reset,
    task_id: "t",
  });

  it("splits by window in time order and leaves out points whose time does not read", () => {
    const series = historySeries([
      point("codex", 300, "2026-12-16T12:00:00Z", 30),
      point("codex", 10080, "2026-12-16T10:00:00Z", 5),
      point("codex", 300, "2026-12-16T11:00:00Z", 20),
      point("codex", 300, "yesterday", 99),
      point("other", 300, "2026-12-16T11:30:00Z", 1),
    ]);
    expect(series.map((s) => [s.limit_id, s.window_minutes, s.points.map((p) => p.used)])).toEqual([
      ["codex", 300, [20, 30]],
      ["codex", 10080, [5]],
      ["other", 300, [1]],
    ]);
  });

  it("breaks the line before every reset but the first point", () => {
    const [series] = historySeries([
      point("codex", 300, "2026-12-16T08:00:00Z", 4, true),
      point("codex", 300, "2026-12-16T09:00:00Z", 80),
      point("codex", 300, "2026-12-16T14:00:00Z", 3, true),
      point("codex", 300, "2026-12-16T14:30:00Z", 9),
    ]);
    const at = (time: string) => Date.parse(`2026-12-16T${time}:00Z`);
    expect(lineData(series!)).toEqual([
      { x: at("08:00"), y: 4 },
      { x: at("09:00"), y: 80 },
      { x: at("14:00"), y: null },
      { x: at("14:00"), y: 3 },
      { x: at("14:30"), y: 9 },
    ]);
  });
});

describe("texts", () => {
  it("every text exists in both languages with the same placeholders", () => {
    const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    expect(Object.keys(TEXTS.en).sort()).toEqual(Object.keys(TEXTS.de).sort());
    for (const key of Object.keys(TEXTS.de) as (keyof typeof TEXTS.de)[]) expect(placeholders(TEXTS.en[key]), key).toEqual(placeholders(TEXTS.de[key]));
  });
});

describe("history chart axis", () => {
  it.each([
    [60, 24, "24 h", "24 h"],
    [300, 30, "30 h", "30 h"],
    [480, 48, "48 h", "48 h"],
    [10080, 42 * 24, "42 T", "42 d"],
    [43200, 60 * 24, "60 T", "60 d"],
  ])("a %d-minute window looks back %d hours", (minutes, hours, de, en) => {
    expect(historySpan(minutes)).toBe(hours * 3600_000);
    expect(spanText(historySpan(minutes), "de")).toBe(de);
    expect(spanText(historySpan(minutes), "en")).toBe(en);
  });

  const hour = 3600_000;
  it.each([
    ["five hours in hour steps", local(16, 9, 47), local(16, 14, 47), 7, hour, [10, 11, 12, 13, 14].map((h) => local(16, h))],
    ["thirty hours in six-hour steps", local(15, 9, 10), local(16, 15, 10), 7, 6 * hour, [local(15, 12), local(15, 18), local(16, 0), local(16, 6), local(16, 12)]],
    ["a week on midnights, two days apart", local(9, 15), local(16, 15), 7, 48 * hour, [local(11, 0), local(13, 0), local(15, 0)]],
    ["a mark exactly on the start is kept", local(16, 10), local(16, 12), 3, hour, [local(16, 10), local(16, 11), local(16, 12)]],
  ])("%s", (_name, min, max, count, step, ticks) => {
    const marks = timeTicks(min, max, count);
    expect(marks.step).toBe(step);
    expect(marks.ticks).toEqual(ticks);
    expect(marks.ticks.length).toBeLessThanOrEqual(count);
  });

  it("an empty or reversed range has no marks", () => {
    expect(timeTicks(NOW, NOW, 7).ticks).toEqual([]);
    expect(timeTicks(NOW, NOW - hour, 7).ticks).toEqual([]);
  });

  it("a range beyond the largest step still gets at most the asked number of marks", () => {
    const marks = timeTicks(local(1, 0) - 400 * 24 * hour, local(1, 0), 7);
    expect(marks.ticks.length).toBeGreaterThan(1);
    expect(marks.ticks.length).toBeLessThanOrEqual(7);
  });
});
