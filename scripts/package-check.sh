#!/usr/bin/env bash
# Installs the built packages on this machine and checks them as an operator
# would meet them: the files and their owners, the unit, the program started
# from the installed files as its service starts it (settings in /etc, state
# in /var/lib, the service manager's messages), an upgrade over itself, and
# what removal and purge leave behind. Needs root; changes this machine.
#   package-check.sh [dist folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-${DIST_DIR:-$root/dist}}
arch=$(dpkg --print-architecture)
ui=$(ls "$dist"/novk-terminal-ui_*_"$arch".deb | tail -n 1)
sim=$(ls "$dist"/novk-devsim_*_"$arch".deb | tail -n 1)
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root" >&2; exit 2; }

failures=0
check() { # description, command...
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
owner() { [ "$(stat -c '%U:%G %a' "$1")" = "$2" ]; }

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends python3 "$ui" "$sim" >/dev/null

unit=/lib/systemd/system/novk-terminal-ui.service
check "program installed" test -x /usr/bin/NOVKTerminalUI
check "simulator installed" test -x /usr/bin/novk-devsim
check "unit installed" test -f "$unit"
check "environment file is a conffile" grep -qx /etc/default/novk-terminal-ui /var/lib/dpkg/info/novk-terminal-ui.conffiles
check "system user in its groups" sh -c 'for g in video input render audio; do id -nG novkui | grep -qw $g || exit 1; done'
check "settings folder belongs to the service" owner /etc/novk-terminal-ui "novkui:novkui 750"
check "fleet bridge settings are a conffile" grep -qx /etc/default/novk-fleet-bridge /var/lib/dpkg/info/novk-terminal-ui.conffiles
check "fleet bridge settings readable by root only" owner /etc/default/novk-fleet-bridge "root:root 600"
check "fleet bridge off until its settings are filled in" sh -c \
  '/usr/sbin/novk-fleet-bridge && test ! -e /etc/mosquitto/conf.d/novk-fleet-bridge.conf'
check "unit verified" sh -c "systemd-analyze verify $unit 2>&1 | grep -v -e mosquitto.service -e 'Failed to prepare filename' | { ! grep -q .; }"

# The program as the unit starts it: its user, its environment file (but no
# display here), its state folder and a service manager's socket.
state=/var/lib/novk-terminal-ui
install -d -o novkui -g novkui -m 750 "$state"
echo "NOVK-PKG-0001" > "$state/serialnumber"
chown novkui:novkui "$state/serialnumber"
log=$(mktemp)
notify=0
python3 - "$log" <<'PY' || notify=1
import os, signal, socket, subprocess, sys, tempfile, time
log = open(sys.argv[1], "w")
folder = tempfile.mkdtemp()
path = os.path.join(folder, "notify")
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
os.chmod(folder, 0o755); os.chmod(path, 0o777)
env = {"PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen", "QT_QUICK_BACKEND": "software",
       "NOTIFY_SOCKET": path, "WATCHDOG_USEC": "2000000", "STATE_DIRECTORY": "/var/lib/novk-terminal-ui",
       "NOVK_SCREENSHOT_DIR": "screenshots", "HOME": "/var/lib/novk-terminal-ui"}
os.umask(0o027)  # as the unit's UMask=
program = subprocess.Popen(["setpriv", "--reuid=novkui", "--regid=novkui", "--init-groups",
                            "/usr/bin/NOVKTerminalUI", "--config", "/etc/novk-terminal-ui/gui.conf",
                            "-e", "-H", "127.0.0.1", "-P", "1"],
                           cwd="/var/lib/novk-terminal-ui", env=env, stdout=log, stderr=log)
heard = []
def wait(state, seconds):
    sock.settimeout(0.5)
    end = time.time() + seconds
    while time.time() < end:
        try:
            heard.extend(sock.recv(512).decode().split("\n"))
        except socket.timeout:
            pass
        if state in heard:
            return True
    return False
ok = wait("READY=1", 60) and wait("WATCHDOG=1", 10)
program.send_signal(signal.SIGTERM)
ok = wait("STOPPING=1", 10) and ok
ok = program.wait(20) == 0 and ok
print("heard:", " ".join(m for m in heard if m), file=log)
sys.exit(0 if ok else 1)
PY
check "ready, watchdog and stopping heard from the installed program" test "$notify" -eq 0
check "settings created in /etc/novk-terminal-ui" owner /etc/novk-terminal-ui/gui.conf "novkui:novkui 640"
check "device identifier read from the state folder" grep -q "Loading device id from : $state/serialnumber" "$log"
check "pictures written in the state folder" sh -c "ls $state/screenshots/*.png"
bridge=$(mktemp -d)
touch "$bridge/ca.crt"
printf 'ADDRESS=127.0.0.1:8883\nUSERNAME=lane\nPASSWORD=secret\nCAFILE=%s\n' "$bridge/ca.crt" >"$bridge/settings"
check "fleet bridge written for the terminal's identifier" sh -c \
  "/usr/sbin/novk-fleet-bridge --settings $bridge/settings --output $bridge/out.conf && grep -qx 'topic config/set in 2 quvo/ui/ fleet/NOVK-PKG-0001/ui/' $bridge/out.conf && grep -qx 'bridge_cafile $bridge/ca.crt' $bridge/out.conf"
rm -rf "$bridge"
[ "$failures" -eq 0 ] || cat "$log"

# Upgrade over itself: settings and state stay.
dpkg -i "$ui" >/dev/null
check "settings kept over an upgrade" test -f /etc/novk-terminal-ui/gui.conf
check "state kept over an upgrade" test -f "$state/serialnumber"

dpkg -r novk-terminal-ui novk-devsim >/dev/null
check "program removed" test ! -e /usr/bin/NOVKTerminalUI
check "simulator removed" test ! -e /usr/bin/novk-devsim
check "settings kept on removal" test -f /etc/novk-terminal-ui/gui.conf

dpkg -P novk-terminal-ui novk-devsim >/dev/null
check "settings gone on purge" test ! -e /etc/novk-terminal-ui
check "environment file gone on purge" test ! -e /etc/default/novk-terminal-ui
check "state gone on purge" test ! -e "$state"
check "unit gone on purge" test ! -e "$unit"
check "nothing of the packages left in dpkg" sh -c '! dpkg -l novk-terminal-ui novk-devsim 2>/dev/null | grep -q "^[a-z][a-z] "'
rm -f "$log"

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures check(s) failed" >&2
  exit 1
fi
echo "package-check: all checks passed"
