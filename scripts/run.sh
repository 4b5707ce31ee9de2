#!/usr/bin/env bash
# The demo in one command: installs what is missing, builds the terminal UI
# and the device simulator, and runs both against a broker of their own on
# this machine, with the UI as an entry gate. Without a display the window
# lives on a virtual one (Xvfb). Pictures of the window go to run/screenshots
# on every page change. Ctrl-C stops everything.
#
# Arguments go to the program (for example: -v 3). Environment: BUILD_DIR,
# RUN_DIR (default run/), SIM_ARGS (more simulator options, e.g.
# "--take-delay 10"), FLEET_BRIDGE (the fleet bridge's settings file: the
# broker bridges the UI's topics to the fleet's central broker).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
rundir=${RUN_DIR:-$root/run}
program=$build/NOVKTerminalUI
simulator=$build/tools/devsim/novk-devsim
control=quvo/devsim/command

bash "$root/scripts/build.sh" NOVKTerminalUI novk-devsim
mkdir -p "$rundir"
rundir=$(cd "$rundir" && pwd)
shots=$rundir/screenshots
mkdir -p "$shots"
rm -f "$shots"/*.png

say() { printf 'run: %s\n' "$*"; }

# --- stopping: the UI, then the simulator (its offline states need the
# broker), then the broker and the display -------------------------------------
ui_pid="" sim_pid="" broker_pid="" xvfb_pid="" reporter_pid=""

. "$root/scripts/processes.sh"

stopped=""
cleanup() {
  [ -z "$stopped" ] || return 0
  stopped=1
  trap '' INT TERM HUP
  exec 3>&-
  say "stopping"
  stop "$ui_pid"
  stop "$sim_pid"
  stop "$broker_pid"
  stop "$xvfb_pid"
  if [ -n "$reporter_pid" ]; then
    kill -TERM -- "-$reporter_pid" 2>/dev/null || true
    wait "$reporter_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- the settings file and the serial number: created once, then the user's --
if [ ! -e "$rundir/gui.conf" ]; then
  cat >"$rundir/gui.conf" <<EOF
[gui]
deviceId=serialnumber
isEntryGate=true
locale=en_US

[log]
syslog=false
EOF
  say "created $rundir/gui.conf"
fi
if [ ! -e "$rundir/serialnumber" ]; then
  echo "NOVK-DEMO-0001" >"$rundir/serialnumber"
  say "created $rundir/serialnumber"
fi

# --- the fleet: with FLEET_BRIDGE (a settings file as in
# tools/fleet/default/novk-fleet-bridge) the broker also bridges the UI's own
# topics to the fleet's central broker, under fleet/<serial number>/ui/ -----
bridge_line=""
if [ -n "${FLEET_BRIDGE:-}" ]; then
  mkdir -p "$rundir/bridge"
  "$root/tools/fleet/novk-fleet-bridge" --settings "$FLEET_BRIDGE" --id-file "$rundir/serialnumber" \
    --output "$rundir/bridge/novk-fleet-bridge.conf"
  bridge_line="include_dir $rundir/bridge"
fi

# --- broker: 1883 when it is free, else the next free port --------------------
port=""
for candidate in 1883 $(seq 18830 18899); do
  listening "$candidate" && continue
  cat >"$rundir/mosquitto.conf" <<EOF
listener $candidate 127.0.0.1
allow_anonymous true
persistence false
log_dest stderr
$( [ "$(id -u)" -ne 0 ] || echo "user root" )
$bridge_line
EOF
  # Each child gets a session of its own so that Ctrl-C reaches only this
  # script, which then stops them in order.
  : >"$rundir/mosquitto.log"
  if start_mosquitto "$rundir/mosquitto.conf" "$rundir/mosquitto.log" "$candidate"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  say "could not start mosquitto (see $rundir/mosquitto.log)"
  exit 1
fi
say "broker: mosquitto on 127.0.0.1:$port (log: $rundir/mosquitto.log)"

# --- display --------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  rm -f "$rundir/xvfb.display"
  setsid Xvfb -displayfd 4 -screen 0 1024x600x24 -nolisten tcp \
    4>"$rundir/xvfb.display" >"$rundir/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  for i in $(seq 50); do
    [ -s "$rundir/xvfb.display" ] && break
    alive "$xvfb_pid" || break
    sleep 0.1
  done
  if [ ! -s "$rundir/xvfb.display" ]; then
    say "could not start Xvfb (see $rundir/xvfb.log)"
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$rundir/xvfb.display")"
  # No GPU there: Qt Quick draws in software.
  export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
  say "display: virtual display $DISPLAY (Xvfb, 1024x600)"
fi

# --- the simulator: its console is this terminal when there is one ------------
interactive=""
[ -t 0 ] && interactive=1
# shellcheck disable=SC2206
sim_args=(--host 127.0.0.1 --port "$port" ${SIM_ARGS:-})
if [ -n "$interactive" ]; then
  console=$rundir/.console
  rm -f "$console"
  mkfifo "$console"
  setsid "$simulator" "${sim_args[@]}" <"$console" 2>"$rundir/devsim.log" &
  sim_pid=$!
  exec 3>"$console"
  rm -f "$console"
else
  setsid "$simulator" "${sim_args[@]}" --no-console </dev/null >"$rundir/devsim.log" 2>&1 &
  sim_pid=$!
fi
say "simulator: novk-devsim (log: $rundir/devsim.log)"

# --- the terminal UI ---------------------------------------------------------------
export NOVK_SCREENSHOT_DIR=$shots
# The time zone page talks to a stand-in timedatectl: a realistic zone list,
# and a chosen zone kept in run/timezone, never the host's.
export NOVK_TIMEDATECTL=$root/tools/devsim/timedatectl
export DEMO_TIMEZONE_FILE=$rundir/timezone
# Emptied first, so that the reporter below reads nothing of the last run.
: >"$rundir/ui.log"
(cd "$rundir" && exec setsid "$program" -H 127.0.0.1 -P "$port" -e "$@") \
  </dev/null >>"$rundir/ui.log" 2>&1 &
ui_pid=$!
say "terminal UI: pid $ui_pid, settings $rundir/gui.conf (log: $rundir/ui.log)"

# Says where each picture went; a process group of its own, stopped as one.
setsid bash -c 'tail -n +1 -F "$1" 2>/dev/null | while IFS= read -r line; do
    case $line in *"[Screenshot] Saved "*) printf "run: screenshot %s\n" "${line##*Saved }" ;; esac
  done' reporter "$rundir/ui.log" </dev/null &
reporter_pid=$!

# --- how to drive it -------------------------------------------------------------
window_x() { xdotool search --pid "$ui_pid" 2>/dev/null | tail -n 1; }
tap() { # x y [hold seconds]
  local w
  w=$(window_x) || true
  if [ -z "$w" ]; then say "no window to tap (is the UI on an X display?)"; return; fi
  if [ -n "${3:-}" ]; then
    xdotool mousemove --window "$w" "$1" "$2" mousedown 1 sleep "$3" mouseup 1
  else
    xdotool mousemove --window "$w" "$1" "$2" click 1
  fi
}

# The login page's keypad: 7 8 9 / 4 5 6 / 1 2 3 / clear 0 enter.
pin() {
  local digits=$1 i d col row
  for ((i = 0; i < ${#digits}; i++)); do
    d=${digits:i:1}
    case $d in
      0) col=1 row=3 ;;
      [1-9]) col=$(((d - 1) % 3)) row=$((2 - (d - 1) / 3)) ;;
      *) say "pin: digits only"; return ;;
    esac
    tap $((401 + col * 110)) $((313 + row * 72))
    sleep 0.2
  done
  tap 621 529
}

cat <<EOF

How to drive it (the simulator plays every device service):
  mosquitto_pub -h 127.0.0.1 -p $port -t $control -m 'ticket valid'
  mosquitto_pub -h 127.0.0.1 -p $port -t $control -m 'ticket invalid 205'
  mosquitto_pub -h 127.0.0.1 -p $port -t $control -m 'terminal route off'     (out of service; ... on)
  mosquitto_pub -h 127.0.0.1 -p $port -t $control -m 'ignition off'           (screen saver; ... on)
  mosquitto_pub -h 127.0.0.1 -p $port -t $control -m 'help'
  mosquitto_sub -h 127.0.0.1 -p $port -t $control/reply -v    (the answers)
Taps on the window (x y in window pixels, 1024x600):
  DISPLAY=${DISPLAY:-} xdotool mousemove 512 360 click 1    (the gate page: issue a card)
A picture of the window now: kill -USR1 $ui_pid
Screenshots: $shots
EOF
if [ -n "$interactive" ]; then
  cat <<EOF
This terminal is the simulator's console (type help). Also:
  tap [x y]     tap the window (default: the gate page, which issues a card)
  hold [x y]    press and hold (default: the clock, which opens the maintenance login)
  pin [digits]  type a PIN on the login page and confirm (default: 8264)
  shot          save a picture of the window now
  quit          stop everything (as does Ctrl-C)

EOF
fi

# --- until the UI ends or the user stops it ------------------------------------
if [ -z "$interactive" ]; then
  wait "$ui_pid" || true
  say "the terminal UI has ended"
  exit 0
fi

# The UI may end by itself (the maintenance area's exit): a watcher tells us,
# which interrupts the read below.
trap 'ui_ended=1' USR1
ui_ended=""
(while alive "$ui_pid"; do sleep 1; done; kill -USR1 $$ 2>/dev/null) &
watcher_pid=$!

while [ -z "$ui_ended" ]; do
  rc=0
  IFS= read -r -e line || rc=$?
  if [ "$rc" -ne 0 ]; then
    # A signal goes round again; the end of input (Ctrl-D) ends the demo.
    [ -z "$ui_ended" ] && [ "$rc" -gt 128 ] && continue
    break
  fi
  read -r -a words <<<"$line" || true
  case "${words[0]:-}" in
    tap) tap "${words[1]:-512}" "${words[2]:-360}" ;;
    hold) tap "${words[1]:-950}" "${words[2]:-60}" 1.5 ;;
    pin) pin "${words[1]:-8264}" ;;
    shot) kill -USR1 "$ui_pid" 2>/dev/null || true ;;
    quit|exit) break ;;
    help)
      printf 'run.sh: tap [x y], hold [x y], pin [digits], shot, quit; the simulator:\n'
      printf '%s\n' "$line" >&3 ;;
    *) printf '%s\n' "$line" >&3 ;;
  esac
done
[ -n "$ui_ended" ] && say "the terminal UI has ended"
kill "$watcher_pid" 2>/dev/null || true
exit 0
