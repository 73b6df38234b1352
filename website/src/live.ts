// Following a data file of the local server while its view is shown: every few seconds the page
// asks with the tag of the version it holds (If-None-Match), so an unchanged file costs a 304
// without a body, and a new version is handed to the view once. Nothing is asked while the page
// is hidden, and a server that is gone is asked less and less often.

import type { Language } from "./types";

export const POLL_MS = 5000;
// The longest pause between two attempts while the server does not answer.
export const LONGEST_BACK_OFF_MS = 60_000;

// What the server holds: a version (200) or no file yet (404).
export interface DataVersion {
  status: 200 | 404;
  body: string; // "" when missing
  tag: string | null; // the server's ETag
}

// "changed": handed to the view; "unchanged": 304 or the bytes the view holds; "failed": no answer,
// an unexpected status or a version the view refused; "superseded": a newer check took over.
export type CheckOutcome = "changed" | "unchanged" | "failed" | "superseded";

// The page's document, or a stand-in for it in the tests.
export interface Visibility {
  readonly visibilityState: string;
  addEventListener(type: "visibilitychange", listener: () => void): void;
  removeEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface FeedOptions {
  url: string;
  // Takes a new version; throwing refuses it (a body that does not read), so it is asked for
  // again. `false`: taken but not shown (yet), so the time of the last update stays.
  onChange: (version: DataVersion) => boolean | void;
  // A check that failed, with the number of failures in a row.
  onFailure?: (error: unknown, failures: number) => void;
  // After every check, for the page's "updated" line.
  onChecked?: () => void;
  // The pause between checks while the server answers (shorter while data is being built).
  interval?: () => number;
  longestBackOff?: number;
  visibility?: Visibility | null;
  timers?: Timers;
}

const defaultTimers: Timers = {
  set: (run, ms) => globalThis.setTimeout(run, ms),
  clear: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function pageVisibility(): Visibility | null {
  return typeof document === "undefined" ? null : document;
}

export class DataFeed {
  // When the view last got a new version, and how many checks in a row found no server.
  changedAt: Date | null = null;
  failures = 0;

  private tag: string | null = null;
  private body: string | null = null; // of the version handed over; null before the first
  private missing = false;
  private active = false;
  private timer: unknown = undefined;
  private request = 0;
  private running: Promise<CheckOutcome> | null = null;
  private readonly visibility: Visibility | null;
  private readonly timers: Timers;
  private readonly onVisibility = () => this.visibilityChanged();

  constructor(private readonly options: FeedOptions) {
    this.visibility = options.visibility === undefined ? pageVisibility() : options.visibility;
    this.timers = options.timers ?? defaultTimers;
  }

  // Begins following: asks at once (unless a check is under way) and then every interval.
  start(): void {
    if (this.active) return;
    this.active = true;
    this.visibility?.addEventListener("visibilitychange", this.onVisibility);
    if (!this.running && this.visible()) void this.check();
  }

  // Stops asking. A check under way still hands over what it brings.
  stop(): void {
    this.active = false;
    this.visibility?.removeEventListener("visibilitychange", this.onVisibility);
    this.clearTimer();
  }

  // One check now. `force` asks without the tag and hands over whatever comes (the reload
  // button); it takes over from a check under way, whose answer is then dropped.
  check(force = false): Promise<CheckOutcome> {
    if (this.running && !force) return this.running;
    this.clearTimer();
    const request = ++this.request;
    const run = this.ask(request, force)
      // A callback of the view that throws must not leave the feed waiting for ever.
      .catch((): CheckOutcome => "failed")
      .then((outcome): CheckOutcome => {
        if (request === this.request) {
          this.running = null;
          this.schedule();
        }
        return outcome;
      });
    this.running = run;
    return run;
  }

  private async ask(request: number, force: boolean): Promise<CheckOutcome> {
    let outcome: CheckOutcome;
    try {
      const headers: Record<string, string> = {};
      if (this.tag && !force) headers["If-None-Match"] = this.tag;
      // "no-store": the browser's cache stays out of it, so a 304 reaches the page as it is.
      const response = await fetch(this.options.url, { cache: "no-store", headers });
      // Read whole even when not needed: a body left unread ends as an aborted request.
      const body = await response.text();
      if (request !== this.request) return "superseded";
      if (response.status === 304) {
        outcome = "unchanged";
      } else if (response.status === 200) {
        outcome = this.offer({ status: 200, body, tag: response.headers.get("ETag") }, force);
      } else if (response.status === 404) {
        outcome = this.offer({ status: 404, body: "", tag: null }, force);
      } else {
        throw new Error(`HTTP ${response.status} ${response.statusText}`.trim());
      }
    } catch (error) {
      if (request !== this.request) return "superseded";
      this.failures += 1;
      this.options.onFailure?.(error, this.failures);
      this.options.onChecked?.();
      return "failed";
    }
    this.failures = 0;
    this.options.onChecked?.();
    return outcome;
  }

  // Hands a version to the view unless it is the one the view holds (a server without tags
  // sends every version whole).
  private offer(version: DataVersion, force: boolean): CheckOutcome {
    const missing = version.status === 404;
    if (!force && this.body !== null && missing === this.missing && version.body === this.body) {
      this.tag = version.tag;
      return "unchanged";
    }
    // Kept only once the view took it: the tag sent is always that of the version on screen.
    const shown = this.options.onChange(version) !== false;
    this.tag = version.tag;
    this.body = version.body;
    this.missing = missing;
    if (shown) this.changedAt = new Date();
    return "changed";
  }

  private visible(): boolean {
    return !this.visibility || this.visibility.visibilityState === "visible";
  }

  private visibilityChanged(): void {
    if (!this.active) return;
    if (!this.visible()) this.clearTimer();
    else if (!this.running) void this.check();
  }

  // The next check: after the interval, or after a pause that doubles with every failure.
  private schedule(): void {
    this.clearTimer();
    if (!this.active || !this.visible()) return;
    const interval = this.options.interval?.() ?? POLL_MS;
    const longest = this.options.longestBackOff ?? LONGEST_BACK_OFF_MS;
    const pause = this.failures ? Math.min(longest, interval * 2 ** this.failures) : interval;
    this.timer = this.timers.set(() => {
      this.timer = undefined;
      void this.check();
    }, pause);
  }

  private clearTimer(): void {
    if (this.timer === undefined) return;
    this.timers.clear(this.timer);
    this.timer = undefined;
  }
}

// Draws a new version where the reader is: the page and every table box keep their scroll
// position (a table drawn anew would otherwise jump to its top).
export function keepingPlace(root: ParentNode, render: () => void): void {
  const x = window.scrollX;
  const y = window.scrollY;
  const boxes = [...root.querySelectorAll<HTMLElement>(".table-wrap")].map((box) => [box.scrollTop, box.scrollLeft] as const);
  render();
  root.querySelectorAll<HTMLElement>(".table-wrap").forEach((box, i) => {
    const place = boxes[i];
    if (!place) return;
    box.scrollTop = place[0];
    box.scrollLeft = place[1];
  });
  if (window.scrollX !== x || window.scrollY !== y) window.scrollTo(x, y);
}

const pad = (n: number) => String(n).padStart(2, "0");

// The time of the "updated" line: "14:03:12" today, with the date in the site's form otherwise.
export function clockText(at: Date, now: Date, language: Language): string {
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`;
  const today = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  if (today) return time;
  const y = at.getFullYear();
  const m = pad(at.getMonth() + 1);
  const d = pad(at.getDate());
  return language === "de" ? `${d}.${m}.${y} ${time}` : `${y}-${m}-${d} ${time}`;
}
