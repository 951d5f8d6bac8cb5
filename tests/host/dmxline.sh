#!/usr/bin/env bash
# A console at the controller's --dmx-line socket: dmxsend at 44 frames a second,
# then a peer of random datagrams (random lengths, bytes, baud rates and flags). The
# controller must neither crash nor stall, drop each malformed datagram with its
# console line, and keep printing its statistics line.
# Usage: dmxline.sh CONTROLLER DMXSEND FOLDER [SECONDS]
set -euo pipefail
controller=$1 dmxsend=$2 folder=$3 seconds=${4:-10}
rm -rf "$folder" && mkdir -p "$folder"
socket=$folder/line
# The boot's module reset takes about 50 s (the pan/tilt group runs to its limit);
# the peers start once the fixture runs.
"$controller" --clock real --run-for $(( seconds + 68 )) --state "$folder/state" --dmx-line "$socket" >"$folder/out" 2>&1 &
pid=$!
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || { echo "no socket"; kill $pid; exit 1; }
for _ in $(seq 650); do grep -aq "MODULE_STATE_MAINS_ATTACH_AND_RUN" "$folder/out" && break; sleep 0.1; done
half=$(( seconds / 2 ))
"$dmxsend" --line "$socket" --rate 44 --count $(( half * 44 )) 1=255 2=128 24=7
python3 - "$socket" "$(( seconds - half - 1 ))" <<'PY'
import random, socket, struct, sys, time
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(sys.argv[1])
end = time.time() + float(sys.argv[2])
random.seed(13)
while time.time() < end:
    baud = random.choice([250000, 125000, 0, 99, 2000000, random.randrange(1, 1 << 32)])
    body = bytes(random.randrange(256) for _ in range(random.randrange(0, 1100)))
    datagram = struct.pack("<IB", baud, random.randrange(4)) + body
    if random.random() < 0.02:
        datagram = b""
    elif random.random() < 0.1:
        datagram = datagram[:random.randrange(0, len(datagram) + 1)]
    peer.send(datagram)
    time.sleep(0.01)
peer.close()
PY
wait $pid
status=$?
lines=$(grep -c "SYSTEM: Lost messages" "$folder/out" || true)
dropped=$(grep -c "dmx-line: datagram dropped" "$folder/out" || true)
echo "exit $status, statistics lines $lines, dropped datagrams $dropped"
# The statistics line comes about 5 s after the reset, then every 60 s.
[ "$status" -eq 0 ] && [ "$lines" -ge $(( 1 + (seconds - 5) / 60 )) ] && [ "$dropped" -ge 1 ]
