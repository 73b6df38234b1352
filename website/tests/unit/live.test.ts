// The feed that keeps a view on the newest data file, with real requests to a small HTTP server on
// 127.0.0.1 (data-server.mjs) that answers as the program's server does. The pauses between
// checks are run by hand, so each test decides when the next check comes.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DataFeed, clockText, type DataVersion, type FeedOptions, type Timers } from "../../src/live";
import { DataServer, type Seen } from "./data-server.mjs";

// The pauses the feed asks for; fire() runs the next one as its timer would.
class HandTimers implements Timers {
  pending: { run: () => void; ms: number; id: number }[] = [];
  private next = 0;

  set(run: () => void, ms: number): unknown {
    const id = ++this.next;
    this.pending.push({ run, ms, id });
    return id;
  }

  clear(handle: unknown): void {
    this.pending = this.pending.filter((p) => p.id !== handle);
  }

  delays(): number[] {
    return this.pending.map((p) => p.ms);
  }

  fire(): void {
    const first = this.pending.shift();
    if (!first) throw new Error("no check is due");
    first.run();
  }
}

// The page's document as far as the feed needs it.
class PageState extends EventTarget {
  visibilityState: "visible" | "hidden" = "visible";

  set(state: "visible" | "hidden"): void {
    this.visibilityState = state;
    this.dispatchEvent(new Event("visibilitychange"));
  }
}

let server: DataServer;
let timers: HandTimers;
let page: PageState;
let versions: DataVersion[];
let failures: number[];

function feed(extra: Partial<FeedOptions> = {}): DataFeed {
  return new DataFeed({
    url: server.url,
    onChange: (version) => {
      versions.push(version);
    },
    onFailure: (_error, count) => failures.push(count),
    interval: () => 1000,
    longestBackOff: 30_000,
    visibility: page,
    timers,
    ...extra,
  });
}

// Runs the check that is due and waits for its answer.
async function nextCheck(f: DataFeed) {
  timers.fire();
  return f.check();
}

beforeEach(async () => {
  server = new DataServer();
  await server.listen();
  timers = new HandTimers();
  page = new PageState();
  versions = [];
  failures = [];
});

afterEach(async () => {
  await server.close();
});

describe("following a data file", () => {
  it("keeps the server's tag: an unchanged file is not handed over again, a changed one once", async () => {
    server.content = '{"n":1}';
    const f = feed();
    f.start();
    expect(await f.check()).toBe("changed");
    expect(server.seen).toEqual([{ ifNoneMatch: null }]);
    expect(versions).toHaveLength(1);
    expect(versions[0]).toMatchObject({ status: 200, body: '{"n":1}' });
    const tag = versions[0]!.tag;
    expect(tag).toMatch(/^"[0-9a-f]{40}"$/);
    const changedAt = f.changedAt;
    expect(changedAt).not.toBeNull();

    // Asked again with the tag: 304, the view keeps what it shows.
    for (let i = 0; i < 3; i++) expect(await nextCheck(f)).toBe("unchanged");
    expect(server.seen.slice(1)).toEqual([{ ifNoneMatch: tag }, { ifNoneMatch: tag }, { ifNoneMatch: tag }]);
    expect(versions).toHaveLength(1);
    expect(f.changedAt).toBe(changedAt);

    server.content = '{"n":2}';
    expect(await nextCheck(f)).toBe("changed");
    expect(versions.map((v) => v.body)).toEqual(['{"n":1}', '{"n":2}']);
    const second = versions[1]!.tag;
    expect(second).not.toBe(tag);
    expect(await nextCheck(f)).toBe("unchanged");
    expect(last(server.seen)).toEqual({ ifNoneMatch: second });
    expect(versions).toHaveLength(2);
    // The next check always comes after the interval while all is well.
    expect(timers.delays()).toEqual([1000]);
    f.stop();
  });

  it("hands over a missing file once, and the file once it is there", async () => {
    const f = feed();
    f.start();
    expect(await f.check()).toBe("changed");
    expect(await nextCheck(f)).toBe("unchanged");
    expect(versions).toEqual([{ status: 404, body: "", tag: null }]);
    // A missing file is no failure: no back-off, the view says "no data yet".
    expect(failures).toEqual([]);
    expect(timers.delays()).toEqual([1000]);
    server.content = "[]";
    expect(await nextCheck(f)).toBe("changed");
    server.content = null;
    expect(await nextCheck(f)).toBe("changed");
    expect(versions.map((v) => v.status)).toEqual([404, 200, 404]);
    // Gone and back: no tag of the former version is sent, so the file comes whole.
    server.content = "[]";
    expect(await nextCheck(f)).toBe("changed");
    expect(last(server.seen)).toEqual({ ifNoneMatch: null });
    f.stop();
  });

  it("a version the view refuses is not taken for the one it shows", async () => {
    server.content = '{"n":1}';
    let refuse = false;
    const f = feed({
      onChange: (version) => {
        if (refuse) throw new SyntaxError("cut short");
        versions.push(version);
      },
    });
    f.start();
    await f.check();
    const shown = versions[0]!.tag;
    refuse = true;
    server.content = '{"n":';
    expect(await nextCheck(f)).toBe("failed");
    expect(await nextCheck(f)).toBe("failed");
    expect(failures).toEqual([1, 2]);
    // Still asked with the tag of the version on screen, so the refused one comes whole again.
    expect(server.seen.map((s) => s.ifNoneMatch)).toEqual([null, shown, shown]);
    // Back to what the view shows: nothing to hand over.
    server.content = '{"n":1}';
    expect(await nextCheck(f)).toBe("unchanged");
    refuse = false;
    server.content = '{"n":2}';
    expect(await nextCheck(f)).toBe("changed");
    expect(versions.map((v) => v.body)).toEqual(['{"n":1}', '{"n":2}']);
    f.stop();
  });

  it("a version taken but not shown (a new reading begun) keeps the time of the last update", async () => {
    server.content = '{"status":"ready"}';
    const f = feed({
      onChange: (version) => {
        versions.push(version);
        return !version.body.includes("building");
      },
    });
    f.start();
    await f.check();
    const updated = f.changedAt;
    expect(updated).not.toBeNull();
    server.content = '{"status":"building"}';
    await new Promise((done) => setTimeout(done, 5));
    expect(await nextCheck(f)).toBe("changed");
    expect(f.changedAt).toBe(updated);
    // Taken all the same: not handed over again.
    expect(await nextCheck(f)).toBe("unchanged");
    server.content = '{"status":"ready","rows":[]}';
    expect(await nextCheck(f)).toBe("changed");
    expect(f.changedAt).not.toBe(updated);
    expect(versions).toHaveLength(3);
    f.stop();
  });

  it("without tags from the server, the same bytes are still handed over only once", async () => {
    server.tags = false;
    server.content = '{"n":1}';
    const f = feed();
    f.start();
    expect(await f.check()).toBe("changed");
    expect(await nextCheck(f)).toBe("unchanged");
    expect(versions[0]!.tag).toBeNull();
    server.content = '{"n":2}';
    expect(await nextCheck(f)).toBe("changed");
    expect(versions.map((v) => v.body)).toEqual(['{"n":1}', '{"n":2}']);
    f.stop();
  });

  it("the reload button asks without the tag and hands over even an unchanged file", async () => {
    server.content = '{"n":1}';
    const f = feed();
    f.start();
    await f.check();
    expect(await f.check(true)).toBe("changed");
    expect(server.seen.map((s) => s.ifNoneMatch)).toEqual([null, null]);
    expect(versions).toHaveLength(2);
    // The ordinary pause follows the reload, once.
    expect(timers.delays()).toEqual([1000]);
    f.stop();
  });

  it("a reload takes over from a check under way, whose older answer is dropped", async () => {
    server.content = '{"n":1}';
    const f = feed();
    f.start();
    await f.check();
    server.hold();
    timers.fire();
    const underWay = f.check();
    await waitFor(() => server.heldCount() === 1);
    server.content = '{"n":2}';
    const reload = f.check(true);
    await waitFor(() => server.heldCount() === 2);
    server.release();
    expect(await underWay).toBe("superseded");
    expect(await reload).toBe("changed");
    expect(versions.map((v) => v.body)).toEqual(['{"n":1}', '{"n":2}']);
    expect(timers.delays()).toEqual([1000]);
    f.stop();
  });
});

describe("when nothing is asked", () => {
  it("nothing while the page is hidden; at once when it is seen again", async () => {
    server.content = "[]";
    page.visibilityState = "hidden";
    const f = feed();
    f.start();
    await settle();
    expect(server.seen).toEqual([]);
    expect(timers.pending).toEqual([]);

    page.set("visible");
    expect(await f.check()).toBe("changed");
    expect(server.seen).toHaveLength(1);
    expect(timers.delays()).toEqual([1000]);

    // Hidden: the due check is called off, and none is planned after an answer either.
    page.set("hidden");
    expect(timers.pending).toEqual([]);
    await settle();
    expect(server.seen).toHaveLength(1);

    server.content = "[1]";
    page.set("visible");
    expect(await f.check()).toBe("changed");
    expect(server.seen).toHaveLength(2);
    expect(versions.map((v) => v.body)).toEqual(["[]", "[1]"]);
    f.stop();
  });

  it("nothing once the view is no longer shown, whatever the page does", async () => {
    server.content = "[]";
    const f = feed();
    f.start();
    await f.check();
    f.stop();
    expect(timers.pending).toEqual([]);
    page.set("hidden");
    page.set("visible");
    await settle();
    expect(server.seen).toHaveLength(1);
    // Shown again: one check at once, with the tag kept from before.
    f.start();
    expect(await f.check()).toBe("unchanged");
    expect(server.seen.map((s) => s.ifNoneMatch)).toEqual([null, versions[0]!.tag]);
    f.stop();
  });

  it("a check under way when the view is hidden still hands over its version, but plans no next one", async () => {
    server.content = "[]";
    server.hold();
    const f = feed();
    f.start();
    await waitFor(() => server.heldCount() === 1);
    f.stop();
    server.release();
    expect(await f.check()).toBe("changed");
    expect(versions).toHaveLength(1);
    expect(timers.pending).toEqual([]);
  });
});

describe("a server that does not answer", () => {
  for (const mode of ["error", "drop"] as const) {
    it(`${mode === "error" ? "answers with an error" : "drops the connection"}: the pause doubles up to its bound, and the view keeps its data`, async () => {
      server.content = '{"n":1}';
      const f = feed();
      f.start();
      await f.check();
      server.mode = mode;
      const pauses: number[] = [];
      for (let i = 0; i < 7; i++) {
        expect(await nextCheck(f)).toBe("failed");
        pauses.push(...timers.delays());
      }
      expect(pauses).toEqual([2000, 4000, 8000, 16000, 30000, 30000, 30000]);
      expect(failures).toEqual([1, 2, 3, 4, 5, 6, 7]);
      expect(f.failures).toBe(7);
      expect(versions).toHaveLength(1);

      // Back: the tag was kept, so an unchanged file is a 304, and the interval is the usual one.
      server.mode = "serve";
      expect(await nextCheck(f)).toBe("unchanged");
      expect(last(server.seen)).toEqual({ ifNoneMatch: versions[0]!.tag });
      expect(f.failures).toBe(0);
      expect(timers.delays()).toEqual([1000]);
      f.stop();
    });
  }

  it("a server that is gone altogether is asked less and less often", async () => {
    server.content = "[]";
    const f = feed();
    f.start();
    await f.check();
    await server.close();
    expect(await nextCheck(f)).toBe("failed");
    expect(await nextCheck(f)).toBe("failed");
    expect(timers.delays()).toEqual([4000]);
    expect(versions).toHaveLength(1);
    f.stop();
    server = new DataServer();
    await server.listen();
  });
});

describe("the time of the live line", () => {
  const now = new Date(2026, 11, 17, 15, 0, 0);
  it.each([
    [new Date(2026, 11, 17, 14, 3, 9), "de", "14:03:09"],
    [new Date(2026, 11, 17, 0, 0, 0), "en", "00:00:00"],
    [new Date(2026, 11, 16, 23, 59, 59), "de", "16.12.2026 23:59:59"],
    [new Date(2026, 11, 16, 23, 59, 59), "en", "2026-12-16 23:59:59"],
    [new Date(2025, 11, 17, 14, 3, 9), "de", "17.12.2025 14:03:09"],
  ] as const)("%s in %s", (at, language, text) => {
    expect(clockText(at, now, language)).toBe(text);
  });
});

function last(seen: Seen[]): Seen | undefined {
  return seen[seen.length - 1];
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((done) => setTimeout(done, 10));
}

async function waitFor(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((done) => setTimeout(done, 5));
  if (!condition()) throw new Error("condition not reached");
}
