// Totals over a set of tasks, counting working folders once: exact duplicates and folders that
// lie inside another counted folder are not added again (as the window's totals row does).

import type { TaskObject } from "./types";

function isWindowsPath(path: string): boolean {
  return /^[A-Za-z]:/.test(path) || path.startsWith("\\\\") || (path.includes("\\") && !path.includes("/"));
}

// The comparison key of a working folder: "." and ".." resolved textually, repeated separators
// removed; Windows paths with backslashes and in lower case.
export function normalizeWorkspace(path: string): string {
  if (isWindowsPath(path)) {
    let p = path.replace(/\//g, "\\");
    let prefix = "";
    const drive = /^[A-Za-z]:/.exec(p);
    if (drive) {
      prefix = drive[0];
      p = p.slice(2);
    } else if (p.startsWith("\\\\")) {
      const share = /^\\\\[^\\]+\\[^\\]+/.exec(p);
      prefix = share ? share[0] : "\\\\";
      p = p.slice(prefix.length);
    }
    const absolute = p.startsWith("\\");
    const parts: string[] = [];
    for (const part of p.split("\\")) {
      if (part === "" || part === ".") continue;
      if (part === "..") {
        if (parts.length && parts[parts.length - 1] !== "..") parts.pop();
        else if (!absolute) parts.push("..");
        continue;
      }
      parts.push(part);
    }
    return (prefix + (absolute ? "\\" : "") + parts.join("\\")).toLowerCase();
  }
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length && parts[parts.length - 1] !== "..") parts.pop();
      else if (!absolute) parts.push("..");
      continue;
    }
    parts.push(part);
  }
  return (absolute ? "/" : "") + parts.join("/");
}

export function isWorkspaceSubfolder(path: string, parent: string): boolean {
  if (path === parent) return false;
  const sep = path.includes("\\") || parent.includes("\\") ? "\\" : "/";
  const root = parent.endsWith(sep) ? parent : parent + sep;
  return path.startsWith(root);
}

export interface Summary {
  taskCount: number;
  storageBytes: number;
  totalTokens: number;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  reasoningTokens: number;
  contextTokens: number;
  averageContextPercent: number;
  workspaceCount: number;
  workspaceDuplicateCount: number;
  workspaceSubfolderCount: number;
  workspaceBytes: number;
  workspaceFiles: number;
  activeCount: number;
  archivedCount: number;
}

export interface FolderEntry {
  key: string;
  path: string;
  bytes: number | null;
  files: number | null;
  tasks: number;
}

// Distinct working folders in first-seen order; a measured duplicate replaces an unmeasured one.
export function distinctFolders(tasks: TaskObject[]): { folders: FolderEntry[]; assignments: number } {
  const byKey = new Map<string, FolderEntry>();
  let assignments = 0;
  for (const t of tasks) {
    if (!t.workspace) continue;
    assignments += 1;
    const key = normalizeWorkspace(t.workspace);
    const known = byKey.get(key);
    if (!known) {
      byKey.set(key, { key, path: t.workspace, bytes: t.workspace_bytes, files: t.workspace_files, tasks: 1 });
    } else {
      known.tasks += 1;
      if (known.bytes === null && t.workspace_bytes !== null) {
        known.path = t.workspace;
        known.bytes = t.workspace_bytes;
        known.files = t.workspace_files;
      }
    }
  }
  return { folders: [...byKey.values()], assignments };
}

// Root folders: distinct keys that lie inside no other, parents considered first.
export function rootFolders(folders: FolderEntry[]): FolderEntry[] {
  const ordered = [...folders].sort((a, b) => a.key.length - b.key.length || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const roots: FolderEntry[] = [];
  for (const f of ordered) if (!roots.some((r) => isWorkspaceSubfolder(f.key, r.key))) roots.push(f);
  return roots;
}

export function summarizeTasks(tasks: TaskObject[]): Summary {
  const { folders, assignments } = distinctFolders(tasks);
  const roots = rootFolders(folders);
  const measured = roots.filter((r) => r.bytes !== null && r.files !== null);
  let storage = 0;
  let tokens = 0;
  let input = 0;
  let cached = 0;
  let output = 0;
  let reasoning = 0;
  let context = 0;
  let percent = 0;
  let archived = 0;
  for (const t of tasks) {
    storage += t.storage_bytes;
    tokens += t.total_tokens;
    input += t.input_tokens;
    cached += t.cached_input_tokens;
    output += t.output_tokens;
    reasoning += t.reasoning_tokens;
    context += t.context_tokens;
    percent += t.context_percent;
    if (t.archived) archived += 1;
  }
  return {
    taskCount: tasks.length,
    storageBytes: storage,
    totalTokens: tokens,
    inputTokens: input,
    cachedInputTokens: cached,
    outputTokens: output,
    reasoningTokens: reasoning,
    contextTokens: context,
    averageContextPercent: tasks.length ? percent / tasks.length : 0,
    workspaceCount: roots.length,
    workspaceDuplicateCount: assignments - folders.length,
    workspaceSubfolderCount: folders.length - roots.length,
    workspaceBytes: measured.reduce((s, r) => s + (r.bytes ?? 0), 0),
    workspaceFiles: measured.reduce((s, r) => s + (r.files ?? 0), 0),
    activeCount: tasks.length - archived,
    archivedCount: archived,
  };
}
