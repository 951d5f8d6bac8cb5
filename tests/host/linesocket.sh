#!/usr/bin/env bash
# The --dmx-line socket path and the end of the program, on the real clock: a second
# controller at the path of a live one is refused and the first stays reachable;
# SIGTERM and SIGINT end the program with status 0, its CAN log of whole lines and
# its socket file removed; a socket file left by a killed run is taken over. dmxsend
# refuses a rate that its frame size cannot reach on the line, and ends cleanly on
# SIGTERM.
# Usage: linesocket.sh CONTROLLER DMXSEND FOLDER
set -euo pipefail
controller=$1 dmxsend=$2 folder=$3
rm -rf "$folder" && mkdir -p "$folder"
socket=$folder/line
fail() { echo "$1"; exit 1; }
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done' EXIT
start() {  # start NAME: a controller at the socket, its output in NAME.out
  "$controller" --state "$folder/state-$1" --dmx-line "$socket" --can-log "$folder/$1.log" >"$folder/$1.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    [ -S "$socket" ] && python3 -c "import socket,sys; s=socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); s.connect(sys.argv[1])" "$socket" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$1: no socket"
}
reachable() { python3 -c "import socket,sys; s=socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); s.connect(sys.argv[1])" "$socket"; }
# stop NAME SIGNAL: the program ends with 0 within 10 s, its log whole, its socket gone.
stop() {
  sleep 1  # CAN traffic for the log
  kill -"$2" "$pid"
  local status=0
  timeout 10 tail --pid="$pid" -f /dev/null || fail "$1: still running 10 s after SIG$2"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$1: SIG$2 ended it with status $status: $(tail -3 "$folder/$1.out")"
  grep -q "controller: stopped by SIG$2" "$folder/$1.out" || fail "$1: no stop line"
  [ ! -e "$socket" ] || fail "$1: the socket file stays after SIG$2"
  [ -s "$folder/$1.log" ] || fail "$1: empty CAN log"
  [ "$(tail -c 1 "$folder/$1.log" | od -An -c | tr -d ' ')" = '\n' ] || fail "$1: the CAN log ends mid-line"
  ! grep -avE '^\([0-9]{10}\.[0-9]{6}\) can0 [0-9A-F]{8}#([0-9A-F]*|R[0-8])$' "$folder/$1.log" | head -1 | grep -q . ||
    fail "$1: CAN log line cut: $(grep -avE '^\([0-9]{10}\.[0-9]{6}\) can0 ' "$folder/$1.log" | head -1)"
}

start first
# 512 slots take 22.76 ms on the line: 44 frames a second are more than it carries.
for args in "--rate 44" "--rate 40 --slots 600" "--rate 50 --slots 480"; do
  status=0
  "$dmxsend" --line "$socket" $args 1=255 >"$folder/rate.out" 2>&1 || status=$?
  case "$args" in
    *600*) [ "$status" -eq 2 ] || fail "dmxsend $args: status $status" ;;
    *) [ "$status" -eq 2 ] && grep -q "frames a second" "$folder/rate.out" ||
         fail "dmxsend $args: status $status: $(cat "$folder/rate.out")" ;;
  esac
done
"$dmxsend" --line "$socket" --rate 40 --count 3 1=255 || fail "dmxsend at 40 frames a second refused"
# Frames until interrupted: SIGTERM (as SIGINT) ends the last one with its break and dmxsend with 0.
"$dmxsend" --line "$socket" --rate 30 1=255 &
sender=$!
sleep 0.5
kill -TERM $sender
status=0
wait $sender || status=$?
[ "$status" -eq 0 ] || fail "dmxsend ended by SIGTERM with status $status"
# The port does not receive during the start-up: an upload's start code then is lost
# with a console line.
python3 - "$socket" <<'PY'
import socket, struct, sys
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(sys.argv[1])
peer.send(struct.pack("<IB", 250000, 1) + bytes([0xBB]) + b"QRTWASH".ljust(16, b"\0"))
peer.close()
PY
for _ in $(seq 50); do grep -q "dmx-line: firmware upload lost: port 1 is not receiving" "$folder/first.out" && break; sleep 0.1; done
grep -q "dmx-line: firmware upload lost: port 1 is not receiving" "$folder/first.out" || fail "an upload at start-up vanished"
status=0
timeout 20 "$controller" --state "$folder/state-second" --dmx-line "$socket" --run-for 5 >"$folder/second.out" 2>&1 ||
  status=$?
[ "$status" -eq 1 ] || fail "second controller at a live socket: status $status"
grep -q "another program listens at $socket" "$folder/second.out" || fail "second: $(cat "$folder/second.out")"
reachable || fail "the first controller is no longer reachable"
stop first TERM

# A killed run leaves its socket file; the next run replaces it.
start killed
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
[ -S "$socket" ] || fail "no socket file left by the killed run"
start next
stop next INT
echo "line socket: a live path refused, a stale one taken over; SIGTERM and SIGINT end cleanly"
