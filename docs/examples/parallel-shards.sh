#!/usr/bin/env bash
# Spreads one batch of cuts over several machines with GNU parallel: the
# list is cut into SHARDS shards (texcut-cli batch --shard K/SHARDS) and
# parallel hands them to the hosts over ssh, one shard at a time per host,
# giving the next shard to whichever host is free.
#
# Usage: parallel-shards.sh JOBS SHARDS HOST...
#   JOBS    a JSON Lines file of corner files (or a folder of .texcut.json)
#   SHARDS  how many parts; a few per host evens out slow and fast ones
#   HOST    as ssh takes it (user@name); ":" is this machine
#
# Every host must see the pictures, the job list and the output folders at
# the same paths (a shared folder, e.g. NFS), and have texcut-cli on its
# PATH (TEXCUT_CLI names another). Each shard writes its report to
# REPORTS/shard-K.jsonl (REPORTS: reports/ by default) beside this folder's
# jobs. Run it again after a failure or an interruption: finished cuts are
# up to date and skipped, so only what is left runs. Exits 0 when every
# shard succeeded.
set -euo pipefail

if (($# < 3)); then
  echo "usage: $0 JOBS SHARDS HOST..." >&2
  exit 2
fi
jobs_list=$1
shards=$2
shift 2
cli=${TEXCUT_CLI:-texcut-cli}
reports=${REPORTS:-reports}
mkdir -p "$reports"
logins=$(IFS=,; echo "$*")

# --jobs 1: one shard per host at a time, the shard itself using every core
# of its host. --workdir: the same folder on each host. Extra arguments to
# parallel (e.g. --ssh for another remote shell) come from PARALLEL_OPTS.
status=0
# shellcheck disable=SC2086
seq 1 "$shards" | parallel ${PARALLEL_OPTS:-} --sshlogin "$logins" --jobs 1 \
  --workdir "$PWD" --halt never --tag \
  "$cli" batch "$jobs_list" --shard "{}/$shards" --quiet \
  --report "$reports/shard-{}.jsonl" || status=$?

# A shard whose command never ran (a host unreachable, no shell there) may
# leave parallel's status at 0: count the shards that wrote a summary.
summaries=0
for k in $(seq 1 "$shards"); do
  grep -qs '"summary"' "$reports/shard-$k.jsonl" && summaries=$((summaries + 1))
done
if ((summaries < shards)); then
  echo "$((shards - summaries)) of $shards shards left no report" >&2
  ((status != 0)) || status=1
fi

# The summary of every shard, then the sum of them.
shopt -s nullglob
report_files=("$reports"/shard-*.jsonl)
{ grep -h '"summary"' /dev/null "${report_files[@]}" || true; } | awk '
  { print }
  {
    for (i = 1; i <= NF; ++i) {
      if (match($i, /"(jobs|ok|skipped|failed|not_run)":[0-9]+/)) {
        split(substr($i, RSTART, RLENGTH), kv, ":"); gsub(/"/, "", kv[1]); sum[kv[1]] += kv[2]
      }
    }
  }
  END {
    printf "all shards: %d jobs, %d ok, %d skipped, %d failed, %d not run\n",
           sum["jobs"], sum["ok"], sum["skipped"], sum["failed"], sum["not_run"]
  }' FS=,
exit "$status"
