import { describe, expect, it } from "vitest";
import { caseFold, compareCodePoints, contextLevel, displayDateTime, fixed1, humanBytes, humanNumber, percentText } from "../../src/format";

describe("humanBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1,0 KB"],
    [1536, "1,5 KB"],
    [1280, "1,2 KB"], // an exact half goes to the even digit
    [1792, "1,8 KB"],
    [1048575, "1024,0 KB"], // rounding does not move to the next unit
    [1048576, "1,0 MB"],
    [123417395, "117,7 MB"],
    [5 * 1024 ** 5, "5120,0 TB"],
    [-5, "0 B"],
  ])("%d -> %s", (value, text) => {
    expect(humanBytes(value)).toBe(text);
  });
});

describe("humanNumber", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.000"],
    [1234567, "1.234.567"],
    [-3, "0"],
    [12.9, "12"],
    [160382867, "160.382.867"],
  ])("%d -> %s", (value, text) => {
    expect(humanNumber(value)).toBe(text);
  });
});

describe("fixed1", () => {
  it("rounds halves to even and everything else to nearest", () => {
    expect(fixed1(0.25)).toBe("0.2");
    expect(fixed1(0.75)).toBe("0.8");
    expect(fixed1(2.25)).toBe("2.2");
    expect(fixed1(49.99)).toBe("50.0");
    expect(fixed1(0.05)).toBe("0.1"); // 0.05 is a little above a half in binary
  });
});

describe("context level and percentage text", () => {
  it.each([
    [49.99, "niedrig", "50,0 % · niedrig", "50.0% · low"],
    [50, "erhöht", "50,0 % · erhöht", "50.0% · elevated"],
    [75, "hoch", "75,0 % · hoch", "75.0% · high"],
    [80, "hoch", "80,0 % · hoch", "80.0% · high"],
    [90, "sehr hoch", "90,0 % · sehr hoch", "90.0% · very high"],
    [150, "sehr hoch", "150,0 % · sehr hoch", "150.0% · very high"],
    [0, "niedrig", "0,0 % · niedrig", "0.0% · low"],
  ])("%d", (percent, level, german, english) => {
    expect(contextLevel(percent)).toBe(level);
    expect(percentText(percent, "de")).toBe(german);
    expect(percentText(percent, "en")).toBe(english);
  });
});

describe("displayDateTime", () => {
  it("shows the snapshot's local digits in the language's order", () => {
    expect(displayDateTime("2025-03-01T14:05:09+01:00", "de")).toBe("01.03.2025 14:05:09");
    expect(displayDateTime("2025-03-01T14:05:09+01:00", "en")).toBe("2025-03-01 14:05:09");
    expect(displayDateTime("kaputt", "de")).toBe("kaputt");
  });
});

describe("text keys", () => {
  it("folds case fully", () => {
    expect(caseFold("STRASSE")).toBe(caseFold("Straße"));
    expect(caseFold("ﬁle")).toBe("file");
  });
  it("compares by code points, not by a locale", () => {
    expect(compareCodePoints("zebra", "Äpfel")).toBeLessThan(0); // Ä sorts after z
    expect(compareCodePoints("a", "a")).toBe(0);
    expect(compareCodePoints("a", "ab")).toBeLessThan(0);
    // A character beyond the BMP sorts after U+FFFD, though its UTF-16 units are smaller.
    expect(compareCodePoints("\u{1F600}", "\uFFFD")).toBeGreaterThan(0);
  });
});
