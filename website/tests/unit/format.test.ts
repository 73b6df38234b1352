import { describe, expect, it } from "vitest";
import { caseFold, compareCodePoints, contextLevel, dayPlaceholder, dayText, displayDateTime, fixed1, humanBytes, humanNumber, parseDay, percentText } from "../../src/format";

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

describe("typed days in the site's language", () => {
  it.each([
    ["de", "01.03.2025", "2025-03-01"],
    ["de", "1.3.2025", "2025-03-01"],
    ["de", "  31.12.2024 ", "2024-12-31"],
    ["de", "29.02.2024", "2024-02-29"], // leap year
    ["de", "29.02.2000", "2000-02-29"], // divisible by 400
    ["de", "29.02.2025", null],
    ["de", "29.02.1900", null], // divisible by 100 only
    ["de", "31.02.2025", null],
    ["de", "31.04.2025", null],
    ["de", "31.02.", null], // no year
    ["de", "00.03.2025", null],
    ["de", "01.13.2025", null],
    ["de", "01.03.0000", null],
    ["de", "01.03.25", null],
    ["de", "2025-03-01", null], // the English form is not read in German
    ["de", "01/03/2025", null],
    ["de", "01.03.2025x", null],
    ["de", "", ""],
    ["de", "   ", ""],
    ["en", "2025-03-01", "2025-03-01"],
    ["en", "2024-02-29", "2024-02-29"],
    ["en", "2025-02-31", null],
    ["en", "2025-3-1", null],
    ["en", "01.03.2025", null], // the German form is not read in English
    ["en", "03/01/2025", null],
    ["en", "2025-00-10", null],
    ["en", "", ""],
    ["en", "yesterday", null],
    ["en", "２０２５-03-01", null], // full-width digits
  ] as const)("%s %j -> %j", (language, text, day) => {
    expect(parseDay(text, language)).toBe(day);
  });

  it.each([
    ["de", "2025-03-01", "01.03.2025", "TT.MM.JJJJ"],
    ["en", "2025-03-01", "2025-03-01", "YYYY-MM-DD"],
  ] as const)("%s writes %s as %s, placeholder %s", (language, day, text, placeholder) => {
    expect(dayText(day, language)).toBe(text);
    expect(dayPlaceholder(language)).toBe(placeholder);
    // What is shown reads back as the same day.
    expect(parseDay(dayText(day, language), language)).toBe(day);
  });

  it("leaves a text that is no day as it is", () => {
    expect(dayText("2025-3-1", "de")).toBe("2025-3-1");
    expect(dayText("", "de")).toBe("");
  });
});
