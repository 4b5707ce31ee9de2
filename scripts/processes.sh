# Shell helpers for the demo scripts: children that are alive, stopped in
# order, and loopback ports that listen. Sourced, not run.

# A child that has ended stays a zombie until it is waited for.
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

# Asks a child to end, and ends it after 5 s if it does not.
stop() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do
    alive "$pid" || break
    sleep 0.1
  done
  if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts mosquitto with a configuration file whose listener line is
# "listener <port> 127.0.0.1"; waits until it listens. Sets broker_pid.
# Returns 1 when it does not listen within 5 s (the port is taken, say).
start_mosquitto() { # conf log port
  local conf=$1 log=$2 port=$3 i
  setsid mosquitto -c "$conf" >>"$log" 2>&1 </dev/null &
  broker_pid=$!
  for i in $(seq 50); do
    if listening "$port"; then
      alive "$broker_pid" && return 0
      break
    fi
    alive "$broker_pid" || break
    sleep 0.1
  done
  stop "$broker_pid"
  broker_pid=""
  return 1
}
