#!/usr/bin/env bash
# A console at the controller's --dmx-line socket, on the running fixture: dmxsend
# holds pan and tilt (slots 15 to 18) at 0, then one frame at full travel moves them
# (every send ends with a break). A peer of random datagrams (random lengths, bytes,
# baud rates and flags) follows, and a second peer meanwhile is refused; the
# controller must neither crash nor stall, drop each malformed datagram with its
# console line, and afterwards frames still move the fixture and RDM still answers.
# Then a peer floods the line with frames as fast as its socket takes them: the
# program reads no faster than the line carries, so its memory stays flat and an RDM
# request sent behind the flood is answered. SIGTERM ends the program with status 0.
# Usage: dmxline.sh CONTROLLER DMXSEND FOLDER [SECONDS]
set -euo pipefail
dmxsend=$2 seconds=${4:-10}
source "$(dirname "$0")/runningfixture.sh"
start_running_fixture "$1" "$3" $(( seconds + 150 ))
fail() { echo "$1"; exit 1; }
# The last 20 whole set-point lines of the pan motor (the log is written in blocks).
setpoints() { { grep -o " can0 0C010010#[0-9A-F]\{16\}$" "$log" || true; } | sed 's/.*#//' | tail -20; }
steady() {
  local values
  values=$(setpoints)
  [ "$(echo "$values" | wc -l)" -eq 20 ] && [ "$(echo "$values" | sort -u | wc -l)" -eq 1 ] ||
    fail "$1: pan set-point not steady: $values"
  echo "$values" | tail -1
}
hold() { "$dmxsend" --line "$socket" --rate 30 --count $(( 8 * 30 )) 15="$1" 16="$1" 17="$1" 18="$1"; }

hold 0
low=$(steady "pan at 0")
"$dmxsend" --line "$socket" 15=255 16=255 17=255 18=255
sleep 3
[ "$(setpoints | tail -1)" != "$low" ] || fail "a single frame did not move pan from $low"

python3 - "$socket" "$seconds" <<'PY' &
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
random_peer=$!
sleep 2
second=0
"$dmxsend" --line "$socket" --get 0x60 >"$folder/second" 2>&1 || second=$?
[ "$second" -ne 0 ] || fail "a second peer was served: $(cat "$folder/second")"
wait $random_peer
grep -q "dmx-line: a second peer refused: the line has a console" "$folder/out" || fail "no refusal of the second peer"

hold 0
[ "$(steady "pan at 0 after the random peer")" = "$low" ] || fail "frames no longer move pan back to $low"
"$dmxsend" --line "$socket" --get 0x60 | grep -q "start address" || fail "RDM no longer answers"

rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
before=$(rss)
python3 - "$socket" <<'PY' || fail "the flood: RDM behind it not answered"
import socket, struct, sys, time
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(sys.argv[1])
frame = struct.pack("<IB", 250000, 1) + bytes(513)
taken = 0
end = time.time() + 3
peer.settimeout(0.2)
while time.time() < end and taken < 50000:
    try:
        peer.send(frame)
        taken += 1
    except socket.timeout:
        pass
print(f"flood: the socket took {taken} frames in 3 s")
# GET DEVICE_INFO from 7A70:00000001 to the factory UID, behind the flood.
body = bytes([0xCC, 1, 24, 0x6B, 0x51, 0, 1, 0, 0, 0x7A, 0x70, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0x20, 0, 0x60, 0])
request = struct.pack("<IB", 250000, 1) + body + struct.pack(">H", sum(body) & 0xFFFF)
peer.settimeout(30)
peer.send(request)
sent = time.time()
while time.time() < sent + 15:
    peer.settimeout(max(0.01, sent + 15 - time.time()))
    try:
        reply = peer.recv(2048)
    except socket.timeout:
        break
    if len(reply) > 28 and reply[5] == 0xCC and reply[26:28] == bytes([0, 0x60]):
        print(f"flood: DEVICE_INFO answered {time.time() - sent:.1f} s after the request")
        sys.exit(0 if taken < 2000 else 1)
print("flood: no answer within 15 s")
sys.exit(1)
PY
after=$(rss)
echo "memory before the flood ${before} kB, after ${after} kB"
[ $(( after - before )) -lt 10000 ] || fail "the flood raised memory by $(( after - before )) kB"

kill -TERM $pid
status=0
wait $pid || status=$?
lines=$(grep -c "SYSTEM: Lost messages" "$folder/out" || true)
dropped=$(grep -c "dmx-line: datagram dropped" "$folder/out" || true)
echo "exit $status, statistics lines $lines, dropped datagrams $dropped"
# The statistics line comes about 5 s after the reset, then every 60 s.
[ "$status" -eq 0 ] && [ "$lines" -ge 1 ] && [ "$dropped" -ge 1 ]
