# Sourced by the host scripts that play a console at the --dmx-line socket with a
# CAN log: starts CONTROLLER on the real clock for SECONDS with its state, socket
# ($socket), CAN log ($log) and console ($folder/out) in a fresh FOLDER, and waits
# until the boot's module reset is over and the fixture runs.
# Usage: start_running_fixture CONTROLLER FOLDER SECONDS
start_running_fixture() {
  local controller=$1 seconds=$3
  folder=$2 socket=$2/line log=$2/can.log
  rm -rf "$folder" && mkdir -p "$folder"
  "$controller" --clock real --run-for "$seconds" --state "$folder/state" --dmx-line "$socket" --can-log "$log" \
    >"$folder/out" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  for _ in $(seq 900); do grep -aq "MODULE_STATE_MAINS_ATTACH_AND_RUN" "$folder/out" 2>/dev/null && break; sleep 0.1; done
  grep -q "MODULE_STATE_MAINS_ATTACH_AND_RUN" "$folder/out" || { echo "the fixture did not start"; exit 1; }
}
