"""Times commands in interleaved rounds and prints each one's median against
the first's, for bench/png_bench.sh.

Usage: interleaved_rounds.py ROUNDS LABEL ARGS JOB...
ARGS is the argument list every job's program gets, OUT standing for the
job's output file; each JOB is "NAME|OUTPUT|PROGRAM" (PROGRAM may start with
a taskset prefix). The output file is removed before each run, and a first
round, untimed, warms the caches.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def main():
    rounds, label, args = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    jobs = [job.split("|", 2) for job in sys.argv[4:]]
    times = {name: [] for name, _, _ in jobs}
    for round_index in range(rounds + 1):
        for name, output, program in jobs:
            if os.path.exists(output):
                os.remove(output)
            command = shlex.split(program) + shlex.split(args.replace("OUT", output))
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            if round_index > 0:
                times[name].append(time.perf_counter() - start)
    base_name = jobs[0][0]
    base = statistics.median(times[base_name])
    line = [f"cores {label}, {rounds} rounds: {base_name} {base * 1000:.0f} ms"]
    for name, _, _ in jobs[1:]:
        median = statistics.median(times[name])
        ratios = sorted(a / b for a, b in zip(times[name], times[base_name]))
        line.append(f"{name} {median * 1000:.0f} ms ({median / base:.3f} x {base_name}; "
                    f"rounds {ratios[0]:.3f} to {ratios[-1]:.3f})")
    print(", ".join(line) + " (medians)")


if __name__ == "__main__":
    main()
