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
