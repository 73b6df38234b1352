import { describe, expect, it } from "vitest";
import { niceStep } from "../../src/charts";

describe("axis steps", () => {
  it("steps bytes in whole units of 1024 and numbers in 1-2-5 steps", () => {
    expect(niceStep(2 * 1024 * 1024, true)).toBe(0.5 * 1024 * 1024);
    expect(niceStep(1900 * 1024, true)).toBe(512 * 1024); // 1,86 MB: steps of 0,5 MB
    expect(niceStep(900 * 1024, true)).toBe(500 * 1024);
    expect(niceStep(8_000_000, false)).toBe(2_000_000);
    expect(niceStep(0, false)).toBeUndefined();
  });
});
