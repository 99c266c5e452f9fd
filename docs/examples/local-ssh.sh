#!/usr/bin/env bash
# A stand-in for ssh that runs the command on this machine, whatever host it
# is given: lets parallel-shards.sh be tried with several "hosts" locally
# (PARALLEL_OPTS="--ssh $PWD/docs/examples/local-ssh.sh").
# parallel calls it as: local-ssh.sh [ssh options] HOST -- COMMAND...; like
# ssh, it joins the command's words and lets a shell read them.
while [[ $# -gt 0 && $1 == -* ]]; do
  case $1 in
    -o | -p | -l | -i) shift 2 ;;
    *) shift ;;
  esac
done
shift  # the host
[[ ${1:-} == -- ]] && shift
# sshd gives the remote command the login's SHELL, and parallel's worker
# runs each job with it. Where the caller's environment has none (a CI
# runner, env -i), bash sets the variable from the account without
# exporting it, so export it here as a login would.
export SHELL=${SHELL:-/bin/sh}
exec bash -c "$*"
