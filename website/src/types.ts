// The snapshot that the program mirrors into tasks.json.

export interface TaskObject {
  task_id: string;
  title: string;
  activity_at: string;
  title_updated_at: string | null;
  storage_bytes: number;
  total_tokens: number;
  input_tokens: number;
  cached_input_tokens: number;
  output_tokens: number;
  reasoning_tokens: number;
  context_tokens: number;
  context_window: number;
  context_percent: number;
  workspace: string;
  workspace_bytes: number | null;
  workspace_files: number | null;
  session_files: number;
  archived: boolean;
  storage_human: string;
  workspace_size_human: string;
  total_tokens_human: string;
  context_tokens_human: string;
}

export interface SnapshotMeta {
  generated_at: string;
  indexed_tasks: number;
  matched_tasks: number;
  session_files_seen: number;
  scanned_files: number;
  cached_files: number;
  errors: string[];
  task_count: number;
  storage_bytes: number;
  total_tokens: number;
}

export interface Snapshot {
  schema: string;
  meta: SnapshotMeta;
  tasks: TaskObject[];
}

export type Language = "de" | "en";

// /limits.json: the rate-limit windows of a ChatGPT plan as the program's usage worker read them
// from the session files. Times are ISO 8601 in UTC ("…Z"), generated_at in local time.
export interface LimitWindow {
  window_minutes: number;
  used_percent: number; // as last seen
  resets_at: string | null;
  observed_at: string;
  reset_since: boolean;
  blocking: boolean;
  full_at: string | null;
  full_before_reset: boolean | null; // null when full_at is
}

export interface LimitFamily {
  limit_id: string;
  limit_name: string | null;
  plan_type: string | null;
  rate_limit_reached_type: string | null;
  blocking: boolean;
  windows: LimitWindow[];
}

// Percentage points of one window, derived from whole-percent snapshots.
export interface Consumed {
  limit_id: string;
  window_minutes: number;
  percent: number;
}

export interface TaskConsumption {
  task_id: string;
  title: string | null; // null: a task the title index does not list
  project: string | null;
  consumed: Consumed[];
}

export interface ProjectConsumption {
  project: string | null;
  consumed: Consumed[];
}

export interface DayConsumption {
  date: string;
  consumed: Consumed[];
}

export interface LimitHistoryPoint {
  limit_id: string;
  window_minutes: number;
  at: string;
  used_percent: number;
  resets_at: string | null;
  reset: boolean; // the first point of a new window period
  task_id: string;
}

export interface LimitsDocument {
  status: "ready" | "building" | "failed";
  message?: string;
  percent?: number;
  generated_at?: string;
  limits?: LimitFamily[];
  tasks?: TaskConsumption[];
  projects?: ProjectConsumption[];
  days?: DayConsumption[];
  history?: LimitHistoryPoint[];
  ignored_values?: number;
  derived_from?: string;
  errors?: string[];
}
