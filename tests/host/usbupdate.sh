#!/usr/bin/env bash
# A firmware update from a USB stick through the display. A stick (a sub-folder of
# --usb DIR) holds banks made by makebank: this fixture's, another fixture's and one
# too old to install. The controller lists the two usable ones on the display; the
# display's user chooses this fixture's ("display 248 SLOT" on standard input); the
# controller copies and installs it (then removes the copy), shows the update on the
# display and resets, and the restarted program runs the new image and files on the
# same state folder.
# Usage: usbupdate.sh CONTROLLER MAKEBANK FOLDER
set -uo pipefail
controller=$1 makebank=$2 work=$3
rm -rf "$work" && mkdir -p "$work/sticks/red/0"
# bank NAME PROJECT VERSION REVISION: an application folder of the project made into
# NAME.bank on the stick, with a release.txt naming the bank.
bank() {
  local folder=$work/$1
  mkdir -p "$folder/bin"
  printf '\177ELF %s' "$1" > "$folder/bin/$2.bin"
  printf '%s' "$1" > "$folder/release.txt"
  printf '<Root><MainApplication><BaseFileName>%s</BaseFileName><BaseFileExtension>bin</BaseFileExtension><Version>%s</Version><BuildType>PUBLIC</BuildType></MainApplication><SVN><Revision>%s</Revision><Modified>no</Modified><RevisionRange>%s</RevisionRange></SVN></Root>\n' \
    "$2" "$3" "$4" "$4" > "$folder/ProjectDescriptorFile.xml"
  "$makebank" "$folder" "$work/sticks/red/0/$1.bank" >/dev/null || { echo "makebank failed"; exit 1; }
}
bank good 5812_WASH_AP 2.1.A 140
bank foreign 5806_PROFILE_AP 2.0.A 700
bank old 5812_WASH_AP 2.1.A 90

out=$work/out
mkfifo "$work/keys"
# The run restarts after the reset with the same options, standard input and CAN log
# pipe (so the log holds both runs); the test ends it once the restarted program is
# up, and the limit only guards a hang.
"$controller" --clock real --run-for 60 --state "$work/state" --usb "$work/sticks" \
  --can-log >(cat >>"$work/can.log") <"$work/keys" >"$out" 2>&1 &
pid=$!
exec 3>"$work/keys"
fail() { echo "$1"; tail -n 40 "$out"; kill "$pid" 2>/dev/null; exit 1; }
source "$(dirname "$0")/await.sh"
await() { await_in "$out" "$@"; }
await "FileBank2Handler::Startup() - no valid application images found -> rescue image running"
await "module: Proxy is now synchronized"
# The display's slots: this fixture's bank (2.1.A public, revision 140, project 1) and
# the other fixture's (2.0.A, revision 700, project 0); not the old one.
listed=$(grep -a "UiProxy: File version sent: " "$out")
[ "$(wc -l <<<"$listed")" -eq 2 ] || fail "listed: $listed"
grep -q "UiProxy: File version sent: 20004102On location: " <<<"$listed" || fail "foreign bank not listed: $listed"
slot=$(sed -n 's/^UiProxy: File version sent: 20404106On location: \([0-9a-f]*\)$/\1/p' <<<"$listed")
[ -n "$slot" ] || fail "good bank not listed: $listed"

echo "display 248 $((16#$slot))" >&3
await "UiProxy: File version stored: 20404106On location: $slot"
await "Update: /usb/1/0/0/good.bank matches fixture ? 1"
await "unpacking file: i:/vol0/data/newapp/release.txt"
await "FileBankManager::StoreApplicatinBinaryInNandflash()"
await "controller: controller reset, restarting"
# The restarted program boots the stored image and runs the installed files.
await "FileBank2Handler::Startup() - application image 1 is valid"
await "module: Proxy is now synchronized" 2
kill "$pid"
wait "$pid" 2>/dev/null
exec 3>&-
[ "$(cat "$work/state/flash/vol0/data/app/release.txt" 2>/dev/null)" = "good" ] || { echo "release.txt not installed"; exit 1; }
[ ! -e "$work/state/flash/vol0/data/banks/good.bank" ] || { echo "the installed bank was left in the bank folder"; exit 1; }
[ "$(stat -c %a "$work/state/flash/vol0/data/app/release.txt")" = "$(printf %o $((0644 & ~$(umask))))" ] ||
  { echo "installed files are not 0644"; exit 1; }
[ -f "$work/state/flash/vol0/data/out/confmsgs.txt" ] || { echo "the settings of this fixture's bank were dropped"; exit 1; }
# On the display (frames 0x210000 + index): the stick state 227 goes to 3 (update
# running), the progress 249 reaches 100, then 227 goes to 4 (done, restart follows).
awk '/ can0 002100E3#03000000$/ && s == 0 { s = 1 }
     / can0 002100F9#64000000$/ && s == 1 { s = 2 }
     / can0 002100E3#04000000$/ && s == 2 { s = 3 }
     END { exit s == 3 ? 0 : 1 }' "$work/can.log" ||
  { echo "the display did not follow the update"; grep -E "can0 002100(E3|F9)#" "$work/can.log"; exit 1; }
exit 0
