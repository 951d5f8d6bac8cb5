# Sourced by the host scripts that follow a running program: $pid is the program and
# fail MESSAGE ends the test.
# await_in FILE TEXT [N]: waits up to 60 s for the count of lines of FILE holding TEXT
# to reach N (1 unless given).
await_in() {
  local file=$1 text=$2 n=${3:-1}
  for _ in $(seq 600); do
    [ "$(grep -acF -- "$text" "$file")" -ge "$n" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended waiting for: $text"
    sleep 0.1
  done
  fail "missing: $text"
}
