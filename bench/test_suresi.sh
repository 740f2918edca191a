#!/usr/bin/env bash
# Times the whole test command in a fresh clone: bench/test_suresi.sh COMMIT LABEL [CPUS]
# clones this repository at COMMIT into /tmp/imzala-sure/LABEL, runs `bash betikler/test.sh` there
# (pinned with taskset to CPUS when given) and writes the start, the end, the status, the total and
# the load (uptime) before and after, and the processor time used, to /tmp/imzala-sure/LABEL.log,
# after the command's output.
set -uo pipefail
[ $# -ge 2 ] || { echo "kullanim: $0 COMMIT ETIKET [CEKIRDEKLER]" >&2; exit 2; }
kok="$(cd "$(dirname "$0")/.." && pwd)"
dizin="/tmp/imzala-sure/$2"
log="/tmp/imzala-sure/$2.log"
rm -rf "$dizin"
mkdir -p /tmp/imzala-sure
git clone -q "$kok" "$dizin" && git -C "$dizin" checkout -q --detach "$1" || exit 1
pin=()
[ -z "${3:-}" ] || pin=(taskset -c "$3")
echo "start $(date -u +%T) nproc $("${pin[@]}" nproc) uptime: $(uptime)" >"$log"
bas=$(date +%s)
TIMEFORMAT='cpu: real %R s, user %U s, sys %S s'
{ time (cd "$dizin" && "${pin[@]}" bash betikler/test.sh >>"$log" 2>&1); } 2>"$log.cpu"
durum=$?
cat "$log.cpu" >>"$log"
echo "end $(date -u +%T) status $durum total $(($(date +%s) - bas)) s uptime: $(uptime)" >>"$log"
tail -n 1 "$log"
