#!/usr/bin/env bash
# A fleet of terminals on this machine: a central broker, and N terminals,
# each with its own local broker bridged to the central one (the bridge file
# written by tools/fleet/novk-fleet-bridge, as on a kiosk), the terminal UI
# (offscreen) and the device simulator. The fleet console (novk-fleet) then
# sees, configures and follows them all through the central broker.
#
#   bash scripts/fleet-demo.sh [N]        (N terminals, default 5)
#
# Commands on standard input, one a line:
#   list                  the console's list of the fleet
#   wait-up               waits until every terminal is up on the central broker
#   stop-local I, start-local I, restart-local I
#                         the local broker of terminal I (1..N)
#   restart-central       stops and starts the central broker
#   quit                  stops everything (as does the end of input or Ctrl-C)
#
# Environment: BUILD_DIR, RUN_DIR (default run/fleet), FLEET_NO_BUILD=1 (use
# what is built), FLEET_WAIT_SECONDS (how long wait-up waits, default 90).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
rundir=${RUN_DIR:-$root/run/fleet}
n=${1:-5}
wait_seconds=${FLEET_WAIT_SECONDS:-90}
[[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le 99 ] || { echo "fleet: N is 1 to 99" >&2; exit 2; }

[ -n "${FLEET_NO_BUILD:-}" ] || bash "$root/scripts/build.sh" NOVKTerminalUI novk-devsim novk-fleet
program=$build/NOVKTerminalUI
simulator=$build/tools/devsim/novk-devsim
console=$build/tools/fleet/novk-fleet
bridge=$root/tools/fleet/novk-fleet-bridge

. "$root/scripts/processes.sh"
say() { printf 'fleet: %s\n' "$*"; }

mkdir -p "$rundir"
rundir=$(cd "$rundir" && pwd)

# --- stopping: the programs, the simulators, the local brokers, the central --
declare -a ui_pids sim_pids local_pids local_ports
central_pid="" central_port=""
stopped=""
cleanup() {
  [ -z "$stopped" ] || return 0
  stopped=1
  trap '' INT TERM HUP
  say "stopping"
  local i
  for i in "${!ui_pids[@]}"; do stop "${ui_pids[$i]}"; done
  for i in "${!sim_pids[@]}"; do stop "${sim_pids[$i]}"; done
  for i in "${!local_pids[@]}"; do stop "${local_pids[$i]}"; done
  stop "$central_pid"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- brokers: each on a free loopback port, started again on the same one ----
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user root"
next_port=$((20000 + RANDOM % 20000))

# broker NAME FOLDER EXTRA: writes FOLDER/mosquitto.conf on a free port and
# starts it; sets port and broker_pid.
broker() {
  local name=$1 folder=$2 extra=$3 tries
  for tries in $(seq 40); do
    next_port=$((next_port + 1))
    listening "$next_port" && continue
    printf 'listener %s 127.0.0.1\nallow_anonymous true\n%s\n%s\n' "$next_port" "$user_line" "$extra" \
      >"$folder/mosquitto.conf"
    if start_mosquitto "$folder/mosquitto.conf" "$folder/mosquitto.log" "$next_port"; then
      port=$next_port
      return 0
    fi
  done
  say "could not start the $name broker (see $folder/mosquitto.log)"
  exit 1
}

# The same broker again, on its port.
restart_broker() { # folder port
  local i
  for i in $(seq 50); do
    start_mosquitto "$1/mosquitto.conf" "$1/mosquitto.log" "$2" && return 0
    sleep 0.1  # the port may linger a moment after the stop
  done
  return 1
}

rm -rf "$rundir/central"
mkdir -p "$rundir/central"
# The central broker keeps its sessions and what it retains over a restart.
broker central "$rundir/central" "persistence true
persistence_location $rundir/central/"
central_pid=$broker_pid central_port=$port
say "central broker: 127.0.0.1:$central_port (log: $rundir/central/mosquitto.log)"

# --- the terminals -------------------------------------------------------------
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export NOVK_TIMEDATECTL=$root/tools/devsim/timedatectl
unset NOVK_SCREENSHOT_DIR
for i in $(seq "$n"); do
  id=$(printf 'FLEET-%04d' "$i")
  dir=$rundir/$id
  rm -rf "$dir"
  mkdir -p "$dir/bridge"
  echo "$id" >"$dir/serialnumber"
  export DEMO_TIMEZONE_FILE=$dir/timezone
  # Odd terminals at entry gates, even ones at exits.
  printf '[gui]\ndeviceId=%s\nisEntryGate=%s\nlocale=en_US\n\n[log]\nsyslog=false\n' \
    "$dir/serialnumber" "$([ $((i % 2)) -eq 1 ] && echo true || echo false)" >"$dir/gui.conf"
  printf 'ADDRESS=127.0.0.1:%s\nTLS=false\nRESTART_TIMEOUT=1\nKEEPALIVE=5\n' "$central_port" >"$dir/bridge-settings"
  "$bridge" --settings "$dir/bridge-settings" --id "$id" --output "$dir/bridge/novk-fleet-bridge.conf" >/dev/null
  broker "local $i" "$dir" "persistence false
include_dir $dir/bridge"
  local_pids[$i]=$broker_pid local_ports[$i]=$port
  setsid "$simulator" --host 127.0.0.1 --port "$port" --no-console </dev/null >"$dir/devsim.log" 2>&1 &
  sim_pids[$i]=$!
  (cd "$dir" && exec setsid "$program" -H 127.0.0.1 -P "$port" -e -S "$dir" -f "$dir/gui.conf") \
    </dev/null >"$dir/ui.log" 2>&1 &
  ui_pids[$i]=$!
  say "terminal $i: $id, local broker 127.0.0.1:$port, UI pid ${ui_pids[$i]} (logs in $dir)"
done

fleet() { "$console" -H 127.0.0.1 -P "$central_port" "$@"; }

wait_up() {
  local deadline=$((SECONDS + wait_seconds)) up=0
  while [ "$SECONDS" -lt "$deadline" ]; do
    up=$(fleet -t 5 list up=true 2>/dev/null | grep -c '^FLEET-' || true)
    if [ "$up" -eq "$n" ]; then
      say "all $n terminals up"
      return 0
    fi
    sleep 0.5
  done
  say "only $up of $n terminals up after $wait_seconds s"
  return 1
}

cat <<EOF

The console against the central broker:
  $console -P $central_port list
  $console -P $central_port show FLEET-0001
  $console -P $central_port apply '{"gui": {"displayOffMin": 5}}' --all
  $console -P $central_port apply '{"gui": {"locale": "el_GR"}}' --filter gate=exit
What crosses the bridges:
  mosquitto_sub -h 127.0.0.1 -p $central_port -t 'fleet/#' -v
Commands here: list, wait-up, stop-local I, start-local I, restart-local I, restart-central, quit

EOF
stop_local() {
  stop "${local_pids[$1]}"
  local_pids[$1]=stopped
}
start_local() {
  local dir
  dir=$rundir/$(printf 'FLEET-%04d' "$1")
  if [ "${local_pids[$1]}" != stopped ]; then
    say "local broker $1 runs already"
  elif restart_broker "$dir" "${local_ports[$1]}"; then
    local_pids[$1]=$broker_pid
    say "local broker $1 started"
  else
    say "local broker $1 did not start again (see $dir/mosquitto.log)"
  fi
}

wait_up || true
say "central port $central_port"

while IFS= read -r line; do
  read -r -a words <<<"$line" || true
  case "${words[0]:-}" in
    "") ;;
    list) fleet list || true ;;
    wait-up) wait_up || true ;;
    stop-local|start-local|restart-local)
      i=${words[1]:-}
      if [[ $i =~ ^[0-9]+$ ]] && [ -n "${local_pids[$i]:-}" ]; then
        [ "${words[0]}" = start-local ] || { stop_local "$i"; say "local broker $i stopped"; }
        [ "${words[0]}" = stop-local ] || start_local "$i"
      else
        say "${words[0]} takes a terminal number, 1 to $n"
      fi ;;
    restart-central)
      stop "$central_pid"
      if restart_broker "$rundir/central" "$central_port"; then
        central_pid=$broker_pid
        say "central broker restarted"
      else
        say "the central broker did not start again (see $rundir/central/mosquitto.log)"
      fi ;;
    quit|exit) break ;;
    *) say "unknown command: ${words[0]} (list, wait-up, stop-local I, start-local I, restart-local I, restart-central, quit)" ;;
  esac
done
