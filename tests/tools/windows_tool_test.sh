#!/usr/bin/env bash
# ostrel.exe under wine, beside Linux peers: its version, a motor command to a Linux virtual
# brick, its own virtual brick served over TCP to the Linux tool, Ctrl-C (wine turns SIGINT
# into the console's Ctrl-C event) stopping a waiting move's motor and a server, the refusal
# of --pty, and COM ports in `list` and `doctor`. Run by scripts/windows.sh, whose wine and
# peers it uses:
#
#   tests/tools/windows_tool_test.sh OSTREL_EXE LINUX_OSTREL LINUX_SIM_ADDRESS COM_PORT
set -euo pipefail
exe="$1" host="$2" linux_sim="$3" com_port="$4"
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
# Each condition sets held (0 when it holds) in an && || list, which set -e lets fail, so that
# a failure is reported rather than ending the script unsaid.
check() { # NAME CONDITION-RESULT DETAIL
  if [ "$2" = 0 ]; then echo "ok   $1"; else echo "FAIL $1: $3" >&2; failures=$((failures + 1)); fi
}
json_field() { sed -n "s/.*\"$1\":\"\\{0,1\\}\\([^,\"}]*\\).*/\\1/p"; }

version=$(wine "$exe" --version | tr -d '\r')
[ "$version" = "ostrel $(cat VERSION)" ] && held=0 || held=1
check "ostrel.exe --version" "$held" "$version"

# A move to the Linux virtual brick, waited for; the Linux tool reads the count back. A degree
# move ends on target, within 2 degrees.
wine "$exe" --link "$linux_sim" motor A forward 60 --degrees 180 --wait >/dev/null
count=$("$host" --link "$linux_sim" --json motor A count | json_field count)
[ "${count:-0}" -ge 178 ] && [ "${count:-0}" -le 182 ] && held=0 || held=1
check "ostrel.exe motor A forward --wait against a Linux brick" "$held" "count ${count:-none}"

# Ctrl-C during a waited move: the motor stops, the exit code says so.
wine "$exe" --link "$linux_sim" motor B forward 40 --degrees 100000 --wait >"$work/move.out" 2>&1 &
move_pid=$!
for _ in $(seq 50); do
  state=$("$host" --link "$linux_sim" --json motor B state | json_field run_state)
  [ "$state" = running ] && break
  sleep 0.1
done
kill -INT "$move_pid"
status=0
wait "$move_pid" || status=$?
state=$("$host" --link "$linux_sim" --json motor B state | json_field run_state)
[ "$status" = 130 ] && [ "$state" = idle ] && held=0 || held=1
check "Ctrl-C stops a waited move's motor" "$held" "exit $status, run state $state: $(cat "$work/move.out")"

# The Windows virtual brick served over TCP to the Linux tool, then ended by Ctrl-C.
wine "$exe" sim --port 0 --json >"$work/sim.json" 2>"$work/sim.err" &
sim_pid=$!
address=""
for _ in $(seq 100); do
  address=$(json_field listening <"$work/sim.json")
  [ -n "$address" ] && break
  sleep 0.1
done
name=$("$host" --link "$address" --json info | json_field name)
[ "$name" = NXT ] && held=0 || held=1
check "ostrel.exe sim serves the Linux tool over TCP" "$held" "address '$address', name '$name': $(cat "$work/sim.err")"
"$host" --link "$address" motor C forward 80 --degrees 90 --wait >/dev/null
count=$("$host" --link "$address" --json motor C count | json_field count)
[ "${count:-0}" -ge 90 ] && held=0 || held=1
check "a motor command to ostrel.exe sim" "$held" "count ${count:-none}"
kill -INT "$sim_pid"
status=0
wait "$sim_pid" || status=$?
sim_pid=""
# Ended by a signal, as every command so ended: 130.
[ "$status" = 130 ] && held=0 || held=1
check "Ctrl-C ends ostrel.exe sim" "$held" "exit $status: $(cat "$work/sim.err")"

status=0
wine "$exe" sim --port 0 --pty >/dev/null 2>"$work/pty.err" || status=$?
[ "$status" != 0 ] && grep -q "not available on Windows; use TCP" "$work/pty.err" && held=0 || held=1
check "ostrel.exe sim --pty is refused plainly" "$held" "exit $status: $(cat "$work/pty.err")"

wine "$exe" list --json >"$work/list.json" || true
grep -q "\"serial://$com_port\"" "$work/list.json" && held=0 || held=1
check "ostrel.exe list shows $com_port" "$held" "$(cat "$work/list.json")"

# Wine has no USB bricks to show: the search through SetupAPI finds none and says so.
status=0
wine "$exe" doctor --json >"$work/doctor.json" 2>"$work/doctor.err" || status=$?
shown=1
[ "$status" = 3 ] && grep -q '"usb":\[\]' "$work/doctor.json" &&
  grep -q "\"$com_port\"" "$work/doctor.json" && shown=0
check "ostrel.exe doctor looks for USB bricks and shows $com_port" "$shown" \
  "exit $status: $(cat "$work/doctor.json" "$work/doctor.err")"

[ "$failures" = 0 ]
