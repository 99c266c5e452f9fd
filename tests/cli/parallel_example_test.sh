#!/usr/bin/env bash
# Runs docs/examples/parallel-shards.sh as its documentation says, with
# three "hosts" that are this machine (docs/examples/local-ssh.sh), and
# checks that every job was cut exactly once, then that a second run finds
# everything up to date.
# Usage: parallel_example_test.sh TEXCUT_CLI PICTURE
set -euo pipefail
cli=$1
picture=$2
examples=$(cd "$(dirname "$0")/../../docs/examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir out
for i in $(seq 0 10); do
  printf '{"version": 2, "mapping": "projective", "picture": {"path": "%s"}, "corners": [[20,10],[200,15],[210,140],[10,130]], "size": "16", "output": {"path": "out/t%s.png"}}\n' "$picture" "$i"
done > jobs.jsonl
export TEXCUT_CLI=$cli PARALLEL_OPTS="--ssh $examples/local-ssh.sh"

"$examples/parallel-shards.sh" jobs.jsonl 4 host-a host-b host-c > first.txt || { cat first.txt; exit 1; }
grep -q '^all shards: 11 jobs, 11 ok, 0 skipped, 0 failed' first.txt || { cat first.txt; exit 1; }
[[ $(ls out | wc -l) -eq 11 ]] || { echo "outputs: $(ls out)"; exit 1; }
# Every position in exactly one shard's report.
positions=$(grep -ho '"position":[0-9]*' reports/shard-*.jsonl | cut -d: -f2 | sort -n | tr '\n' ' ')
[[ $positions == "0 1 2 3 4 5 6 7 8 9 10 " ]] || { echo "positions: $positions"; exit 1; }

"$examples/parallel-shards.sh" jobs.jsonl 4 host-a host-b host-c > second.txt || { cat second.txt; exit 1; }
grep -q '^all shards: 11 jobs, 0 ok, 11 skipped, 0 failed' second.txt || { cat second.txt; exit 1; }
echo "parallel example: 11 jobs over 4 shards on 3 hosts, each once; rerun skipped all"
