# make_codex_folder DIR: a small Codex data folder (title index, one live and one archived task).
make_codex_folder() {
  local root="$1" id1=019a0000-0000-7000-8000-000000000001 id2=019a0000-0000-7000-8000-000000000002
  mkdir -p "$root/sessions/2026/12/01" "$root/archived_sessions" "$root/../Arbeit"
  printf '%s\n' \
    "{\"id\":\"$id1\",\"thread_name\":\"Zip-Prüfung <b>fett</b>\",\"updated_at\":\"2026-12-01T10:00:00Z\"}" \
    "{\"id\":\"$id2\",\"thread_name\":\"Archivierte Aufgabe\",\"updated_at\":\"2026-11-30T09:00:00Z\"}" \
    >"$root/session_index.jsonl"
  local line
  for id in $id1 $id2; do
    line="{\"timestamp\":\"2026-12-01T09:00:00.000Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\"$id\",\"cwd\":\"C:\\\\Arbeit\"}}"
    line="$line
{\"timestamp\":\"2026-12-01T09:30:00.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":1000,\"cached_input_tokens\":500,\"output_tokens\":200,\"reasoning_output_tokens\":100,\"total_tokens\":1200},\"last_token_usage\":{\"total_tokens\":900},\"model_context_window\":258400}}}"
    if [ "$id" = "$id1" ]; then
      printf '%s\n' "$line" >"$root/sessions/2026/12/01/rollout-2026-12-01T09-00-00-$id.jsonl"
    else
      printf '%s\n' "$line" >"$root/archived_sessions/rollout-2026-11-30T09-00-00-$id.jsonl"
    fi
  done
}
