// Number, size, percentage and date texts: the same forms as the program's window.

import type { Language } from "./types";

const UNITS = ["KB", "MB", "GB", "TB"];

// One decimal, rounded from the exact binary value with an exact half to the even digit.
export function fixed1(value: number): string {
  const scaled = value * 10;
  const floor = Math.floor(scaled);
  // An exact tie needs a multiple of 0.25 (value * 4 is exact in binary); then scaled is exact
  // too. 0.05 * 10 also gives 0.5, but 0.05 lies a little above the half.
  if (Number.isInteger(value * 4) && scaled - floor === 0.5) {
    const even = floor % 2 === 0 ? floor : floor + 1;
    return (even / 10).toFixed(1);
  }
  return value.toFixed(1);
}

export function humanBytes(value: number): string {
  let v = Math.max(0, value);
  if (v < 1024) return `${Math.trunc(v)} B`;
  let unit = 0;
  v /= 1024;
  while (v >= 1024 && unit < UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  return `${fixed1(v).replace(".", ",")} ${UNITS[unit]}`;
}

export function humanNumber(value: number): string {
  const whole = Math.max(0, Math.trunc(value));
  return whole.toFixed(0).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

export type ContextLevel = "niedrig" | "erhöht" | "hoch" | "sehr hoch";
export const CONTEXT_LEVELS: ContextLevel[] = ["niedrig", "erhöht", "hoch", "sehr hoch"];
const LEVEL_EN: Record<ContextLevel, string> = {
  niedrig: "low",
  erhöht: "elevated",
  hoch: "high",
  "sehr hoch": "very high",
};

export function contextLevel(percent: number): ContextLevel {
  if (percent < 50) return "niedrig";
  if (percent < 75) return "erhöht";
  if (percent < 90) return "hoch";
  return "sehr hoch";
}

export function levelName(level: ContextLevel, language: Language): string {
  return language === "de" ? level : LEVEL_EN[level];
}

// "80,0 % · hoch" / "80.0% · high"; the level comes from the unrounded value.
export function percentText(percent: number, language: Language): string {
  const level = contextLevel(percent);
  if (language === "de") return `${fixed1(percent)} % · ${level}`.replace(/\./g, ",");
  return `${fixed1(percent)}% · ${LEVEL_EN[level]}`;
}

// The snapshot writes times in the local time of the computer that scanned, which is the one
// the browser runs on: the digits are shown as they are, in the language's order.
export function displayDateTime(iso: string, language: Language): string {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)/.exec(iso ?? "");
  if (!m) return iso ?? "";
  const [, y, mo, d, h, mi, s] = m;
  return language === "de" ? `${d}.${mo}.${y} ${h}:${mi}:${s}` : `${y}-${mo}-${d} ${h}:${mi}:${s}`;
}

// Date fields follow the site's language, not the browser's locale (which decides what a
// native date input shows): German "TT.MM.JJJJ", English ISO "YYYY-MM-DD".
export function dayPlaceholder(language: Language): string {
  return language === "de" ? "TT.MM.JJJJ" : "YYYY-MM-DD";
}

// YYYY-MM-DD as the language writes it; any other text is returned as it is.
export function dayText(iso: string, language: Language): string {
  const m = /^(\d{4})-(\d\d)-(\d\d)$/.exec(iso);
  if (!m || language !== "de") return iso;
  return `${m[3]}.${m[2]}.${m[1]}`;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

// A typed day in the language's form (German also without leading zeros, "1.3.2025") as
// YYYY-MM-DD; "" for an empty field; null for anything else, a day the calendar lacks included.
export function parseDay(text: string, language: Language): string | null {
  const s = text.trim();
  if (!s) return "";
  const m = language === "de" ? /^(\d{1,2})\.(\d{1,2})\.(\d{4})$/.exec(s) : /^(\d{4})-(\d\d)-(\d\d)$/.exec(s);
  if (!m) return null;
  const [year, month, day] = (language === "de" ? [m[3], m[2], m[1]] : [m[1], m[2], m[3]]).map(Number) as [number, number, number];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

// The instant of an ISO time with offset, for sorting; -Infinity when unreadable.
export function instantOf(iso: string): number {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? -Infinity : t;
}

// Full case folding as far as the browser has it: upper-casing first turns ß into SS and ligatures
// into their letters, lower-casing then gives the folded form.
export function caseFold(text: string): string {
  return text.toUpperCase().toLowerCase();
}

// Compares by Unicode code points (not UTF-16 units, not a locale's collation).
export function compareCodePoints(a: string, b: string): number {
  const ia = a[Symbol.iterator]();
  const ib = b[Symbol.iterator]();
  for (;;) {
    const x = ia.next();
    const y = ib.next();
    if (x.done || y.done) return x.done && y.done ? 0 : x.done ? -1 : 1;
    const cx = x.value.codePointAt(0)!;
    const cy = y.value.codePointAt(0)!;
    if (cx !== cy) return cx < cy ? -1 : 1;
  }
}
