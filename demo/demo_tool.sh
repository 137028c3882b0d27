#!/usr/bin/env bash
# The tool itself at work (run by `make demo` after the zrkqadmin walk-through): the
# binary that ships, the i686 ZRKQConfirmConnect.exe from the win32 build's install
# layout (stage/), under WoW64 in a 64-bit wine prefix on a private virtual display,
# with the x86_64 helper ZRCON64 beside it, against the cloud service stand-in on
# 127.0.0.1, the RAS double and the route/netsh doubles (i686 in syswow64, x86_64 in
# system32). The test driver plays the user: it chooses ＺＯＲＡ３クラウド, presses
# 実行, reads the result message and presses OK. Two runs: one that succeeds (with
# screenshots of the selection dialog, the progress form during the run and the outcome
# message, as PNG files in SCREENSHOT_DIR, and one of the selection dialog at 150 %
# display scaling, 144 dpi), one where the service refuses the login;
# then an unattended repair with its exit code, and zrkqadmin's diagnosis and support
# bundle of the repaired install.
#
# Usage: demo/demo_tool.sh PATH_TO_HOST_ZRKQADMIN WIN32_BUILD_DIR [SCREENSHOT_DIR]
# Everything it starts (node, Xvfb, wine) is ended and its temporary folder removed on
# every path; exits non-zero when a step fails. Secrets (the one-time password, the VPN
# password) are shown only as a length or as "set".
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")

# Inside a wine session: a screenshot of one window (the rectangle in the driver's
# report REPORT), from the display, as SHOTS/NAME.png; nothing without SHOTS.
shot() {  # REPORT NAME
  [ -n "${shots:-}" ] || return 0
  local geometry
  geometry=$(awk -F '\t' '$1 == "window" { printf "%dx%d+%d+%d", $9 - $7, $10 - $8, $7, $8 }' "$1" | tr -d '\r')
  [ -n "$geometry" ] || { echo "no window in $1" >&2; return 1; }
  import -window root -crop "$geometry" +repage "$shots/$2.png"
}
# The display scaling of the session's programs (wine reads the desktop's LogPixels when
# a program starts); "default" removes it: 96 dpi.
set_display_dpi() {  # DPI|default
  if [ "$1" = default ]; then
    "$ZRKQ_WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  else
    "$ZRKQ_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  fi
}

# ---- inside the wine session: the selection dialog at another display scaling ----
# Arguments: RESULT_DIR INSTALL_DIR BUILD_DIR SCREENSHOT_DIR DPI. Shows the dialog at DPI
# with ＺＯＲＡ３クラウド chosen (its focus rectangle drawn), checks that both captions are
# whole, saves 4-selection-dialog-DPIdpi.png and closes the dialog (Esc).
if [ "${1:-}" = --in-session-dpi ]; then
  result=$2 install=$3 build=$4 shots=$5 dpi=$6
  wine=$ZRKQ_WINE
  driver=$build/tests/e2e/zrkq_test_windriver.exe
  set_display_dpi "$dpi"
  trap 'set_display_dpi default' EXIT
  "$wine" "$install/ZRKQConfirmConnect.exe" 2>>"$result/tool_stderr.txt" &
  tool=$!
  status=0
  px=$(((16 * dpi + 48) / 96))  # the radio buttons' Tahoma 16 px at this DPI
  "$wine" "$driver" --class TFMZRKQSelectSystem --caption 接続設定復旧ツール --timeout 90000 \
    click ＺＯＲＡ３クラウド sleep 300 dump fit ＺＯＲＡ３クラウド Tahoma "$px" fit ＱＶ３クラウド Tahoma "$px" \
    >"$result/choose-$dpi.txt" 2>&1 || status=$?
  [ "$status" = 0 ] && { shot "$result/choose-$dpi.txt" "4-selection-dialog-${dpi}dpi" || status=$?; }
  "$wine" "$driver" --class TFMZRKQSelectSystem --caption 接続設定復旧ツール --timeout 20000 key Escape \
    >>"$result/choose-$dpi.txt" 2>&1 || status=$?
  wait "$tool" || true
  exit "$status"
fi

# ---- inside the wine session: unattended runs ----
# Arguments: RESULT_DIR INSTALL_DIR BUILD_DIR, then one command line per run (each one
# argument, split at spaces). Runs the tool with each and writes "exit code" lines to
# RESULT_DIR/exit_codes, in order.
if [ "${1:-}" = --in-session-unattended ]; then
  result=$2 install=$3 build=$4
  shift 4
  wine=$ZRKQ_WINE
  "$wine" "$build/tests/doubles/zrkq_install_doubles.exe" >"$result/install_doubles.txt" 2>&1 ||
    { echo "the doubles could not be installed:" >&2; cat "$result/install_doubles.txt" >&2; exit 1; }
  : >"$result/exit_codes"
  for line in "$@"; do
    code=0
    # shellcheck disable=SC2086  # the command line's words, as a management agent passes them
    "$wine" "$install/ZRKQConfirmConnect.exe" $line 2>>"$result/tool_stderr.txt" || code=$?
    echo "$code" >>"$result/exit_codes"
  done
  exit 0
fi

# ---- inside the wine session (wine-run.sh with ZRKQ_RUN_UNIX=1 runs this part) ----
# Arguments: RESULT_DIR INSTALL_DIR BUILD_DIR [SCREENSHOT_DIR]. Runs the tool and the
# driver in one wine session on one display and leaves what the user saw in RESULT_DIR
# (and, with SCREENSHOT_DIR, the three screenshots there).
if [ "${1:-}" = --in-session ]; then
  result=$2 install=$3 build=$4 shots=${5:-}
  wine=$ZRKQ_WINE
  driver=$build/tests/e2e/zrkq_test_windriver.exe
  # The screenshots show the dialog as designed, at 96 dpi (whatever an interrupted demo
  # left in the prefix).
  set_display_dpi default
  "$wine" "$build/tests/doubles/zrkq_install_doubles.exe" >"$result/install_doubles.txt" 2>&1 ||
    { echo "the doubles could not be installed:" >&2; cat "$result/install_doubles.txt" >&2; exit 1; }
  # wine's own notes (a volume it cannot read) are no part of what the user sees.
  "$wine" "$install/ZRKQConfirmConnect.exe" 2>"$result/tool_stderr.txt" &
  tool=$!
  status=0
  # wine under Xvfb is slow to start a program and show its first window: generous waits.
  "$wine" "$driver" --class TFMZRKQSelectSystem --caption 接続設定復旧ツール --timeout 90000 \
    click ＺＯＲＡ３クラウド dump >"$result/choose.txt" 2>&1 || status=$?
  [ "$status" = 0 ] && { shot "$result/choose.txt" 1-selection-dialog || status=$?; }
  if [ "$status" = 0 ]; then
    "$wine" "$driver" --class TFMZRKQSelectSystem --caption 接続設定復旧ツール --timeout 20000 \
      command 実行 >"$result/run.txt" 2>&1 || status=$?
  fi
  if [ "$status" = 0 ] && [ -n "$shots" ]; then
    # The stand-in holds its answer back a few seconds, so the form is seen at work.
    "$wine" "$driver" --class TFMZRKQMonitoringMain --timeout 60000 sleep 500 dump >"$result/progress.txt" 2>&1 ||
      status=$?
    [ "$status" = 0 ] && { shot "$result/progress.txt" 2-progress-form || status=$?; }
  fi
  if [ "$status" = 0 ]; then
    "$wine" "$driver" --class TfmMDialog --timeout 180000 dump >"$result/message.txt" 2>&1 || status=$?
  fi
  [ "$status" = 0 ] && { shot "$result/message.txt" 3-outcome-message || status=$?; }
  if [ "$status" = 0 ]; then
    "$wine" "$driver" --class TfmMDialog --timeout 20000 click OK wait-closed 20000 >"$result/answer.txt" 2>&1 ||
      status=$?
  fi
  if [ "$status" != 0 ]; then
    kill "$tool" 2>/dev/null || true
    wait "$tool" 2>/dev/null || true
    exit "$status"
  fi
  code=0
  wait "$tool" || code=$?
  echo "$code" >"$result/exit_code"
  exit 0
fi

# ---- the demo ----
if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -x "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 PATH_TO_HOST_ZRKQADMIN WIN32_BUILD_DIR [SCREENSHOT_DIR]" >&2
  exit 2
fi
zrkqadmin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
stage=$build/stage
for f in "$stage/ZRKQConfirmConnect.exe" "$stage/ZRCON64/ZRCON64.exe" "$stage/CON7" "$stage/CONV" \
  "$build/tests/e2e/zrkq_test_windriver.exe" "$build/tests/doubles/zrkq_install_doubles.exe" \
  "$build/tests/doubles/x86_64/rasapi32.dll"; do
  [ -e "$f" ] || { echo "demo: $f is missing (build the win64 and win32 presets first)" >&2; exit 1; }
done
shots=
if [ $# = 3 ]; then
  command -v import >/dev/null || { echo "demo: ImageMagick's import is missing (make deps)" >&2; exit 1; }
  mkdir -p "$3"
  shots=$(cd "$3" && pwd)
  rm -f "$shots"/[1234]-*.png
fi
reason=$("$source_dir/cmake/wine-run.sh" --check-32bit) ||
  { echo "demo: the tool as it ships is a 32-bit program: ${reason:-wine32 is missing (make deps)}" >&2; exit 1; }
node=$(command -v node || command -v nodejs) || { echo "demo: node is missing (make deps)" >&2; exit 1; }
standin=$source_dir/tests/cloud/standin.js
namespace=$(sed -n 's/^ZRKQ_SERVICE_NAMESPACE:[A-Z]*=//p' "$build/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/zrkq-demo-tool.XXXXXX")
session_pid=
cleanup() {
  # The wine session runs in a process group of its own (setsid): the signal reaches the
  # programs in it at once, and wine-run.sh's EXIT trap then ends the prefix's wine
  # session and the display.
  if [ -n "$session_pid" ]; then
    kill -TERM -- "-$session_pid" 2>/dev/null || true
    wait "$session_pid" 2>/dev/null || true
  fi
  [ -f "$work/cloud/ports" ] && "$node" "$standin" stop "$work/cloud" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -t 1 ]; then b_on=$'\033[1m' b_off=$'\033[0m'; else b_on='' b_off=''; fi
step() { printf '\n%s== %s%s\n' "$b_on" "$*" "$b_off"; }
fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}
indent() { sed 's/\r$//; s/^/     /'; }
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# Fields of the driver's report lines: "KIND<TAB>...". Prints field N of the lines of KIND.
report_field() { awk -F '\t' -v kind="$2" -v n="$3" '$1 == kind { print $n }' "$1" | tr -d '\r'; }
# One value of a record line of the doubles ("NAME<TAB>key=value..."); escapes as written.
record_value() { tr '\t' '\n' <<<"$1" | sed -n "s/^$2=//p" | head -n 1; }

# Starts the stand-in for the runs (its answers are scripted per session).
step "5. The cloud service stand-in on 127.0.0.1"
mkdir -p "$work/cloud"
ZRKQ_SERVICE_NAMESPACE=${namespace:-} "$node" "$standin" start "$work/cloud" >"$work/cloud/start.txt" 2>&1 ||
  { cat "$work/cloud/start.txt" >&2; fail "the cloud stand-in did not start"; }
http_port=$(sed -n 's/^http=//p' "$work/cloud/ports")
echo "   ZoraQvConnectWebService on http://127.0.0.1:$http_port (namespace $(sed -n 's/^namespace=//p' "$work/cloud/ports"))"

# An install folder as the installer lays it out, plus the two settings files.
make_install() {  # SESSION -> $work/SESSION/install
  local dir=$work/$1/install
  mkdir -p "$work/$1/result" "$work/$1/doubles"
  cp -r "$stage" "$dir"
  "$zrkqadmin" settings-ini --out "$dir/Setting.ini" \
    Info.AoCode=AO0001 Info.ConnectionTimeOut=30 \
    ZORA.CpnyCode=C001 ZORA.VpnName=ZRCLVPN ZORA.CDProductSys=ZR3 ZORA.IsCnsAccounting=1 \
    ZORA.CDProductCN=CN ZORA.CDProductAC=AC \
    KQ.CpnyCode=C001 KQ.VpnName=KQCLVPN KQ.CDProductSys=KQ3 KQ.CDProductKQ=KQ >/dev/null
  "$zrkqadmin" client-settings --url "http://127.0.0.1:$http_port/s/$1/" --out "$dir/Settings_Client.xml" >/dev/null
}

# One run of the tool in a wine session of its own on a private display.
run_tool() {  # SESSION [SCREENSHOT_DIR]
  local dir=$work/$1
  export ZRKQ_RAS_STATE ZRKQ_COMMAND_LOG
  ZRKQ_RAS_STATE=$(winpath "$dir/doubles/ras.state")
  ZRKQ_COMMAND_LOG=$(winpath "$dir/doubles/commands.log")
  # The tool binds rasapi32.dll and netsh.exe from the system folder: the doubles there,
  # not wine's own.
  ZRKQ_DISPLAY=1 ZRKQ_RUN_UNIX=1 WINEDLLOVERRIDES=rasapi32,netsh.exe=n \
    setsid "$source_dir/cmake/wine-run.sh" "$build/wineprefix" "$here/demo_tool.sh" --in-session \
    "$dir/result" "$dir/install" "$build" ${2:+"$2"} &
  session_pid=$!
  local rc=0
  wait "$session_pid" || rc=$?
  session_pid=
  unset ZRKQ_RAS_STATE ZRKQ_COMMAND_LOG
  if [ "$rc" != 0 ]; then
    for f in choose run progress message answer; do
      [ -s "$dir/result/$f.txt" ] && { echo "   driver ($f):"; indent <"$dir/result/$f.txt"; }
    done
    fail "the run of the tool (wine session exit code $rc)"
  fi
}

# The selection dialog at 150 % display scaling (144 dpi), in a wine session of its own:
# its screenshot, and the driver's word that both captions are whole.
show_dialog_at_dpi() {  # DPI
  local dir=$work/dpi$1
  mkdir -p "$dir/result"
  cp -r "$stage" "$dir/install"
  ZRKQ_DISPLAY=1 ZRKQ_RUN_UNIX=1 setsid "$source_dir/cmake/wine-run.sh" "$build/wineprefix" "$here/demo_tool.sh" \
    --in-session-dpi "$dir/result" "$dir/install" "$build" "$shots" "$1" &
  session_pid=$!
  local rc=0
  wait "$session_pid" || rc=$?
  session_pid=
  if [ "$rc" != 0 ]; then
    [ -s "$dir/result/choose-$1.txt" ] && { echo "   driver:"; indent <"$dir/result/choose-$1.txt"; }
    fail "the selection dialog at $1 dpi (wine session exit code $rc)"
  fi
  echo "   The selection dialog at $1 dpi: client area $(report_field "$dir/result/choose-$1.txt" window 5) x" \
    "$(report_field "$dir/result/choose-$1.txt" window 6) (275 x 223 at 96 dpi); captions whole (text + check glyph +"
  echo "   gap + focus margin <= width):"
  awk -F '\t' '$1 == "fit" { printf "     %s: %d of %d pixels\n", $2, $4, $3 }' "$dir/result/choose-$1.txt" | tr -d '\r'
}

# What the user saw: the message's title and texts (its buttons apart).
show_message() {  # SESSION EXPECTED_TITLE EXPECTED_TEXT
  local result=$work/$1/result title texts
  title=$(report_field "$result/message.txt" window 4)
  texts=$(awk -F '\t' '$1 == "control" && $4 !~ /^[Bb]utton$/ && $5 != "" { print $5 }' "$result/message.txt" |
    tr -d '\r')
  echo "   The message the user sees:"
  echo "     title: $title"
  while IFS= read -r t; do echo "     text:  $t"; done <<<"$texts"
  echo "   The user presses OK; the tool ends with exit code $(cat "$result/exit_code")."
  [ "$title" = "$2" ] || fail "the message's title is \"$title\", not \"$2\""
  grep -qxF "$3" <<<"$texts" || fail "the message does not say \"$3\""
  [ "$(cat "$result/exit_code")" = 0 ] || fail "the tool ended with $(cat "$result/exit_code")"
}

show_requests() {  # SESSION
  echo "   Requests the stand-in received, in order (parameters as their length in characters):"
  "$node" "$standin" requests "$work/cloud" "$1" >"$work/$1/requests.txt" || fail "the stand-in's record"
  indent <"$work/$1/requests.txt"
}

show_log() {  # SESSION
  local log=$work/$1/install/ErrorLog/ZRKQConnect.log
  if [ -f "$log" ]; then
    echo "   Application log ErrorLog\\ZRKQConnect.log (zrkqadmin log-decode):"
    "$zrkqadmin" log-decode "$log" | indent
  else
    echo "   No application log (ErrorLog\\ZRKQConnect.log was not written)."
  fi
}

# ------------------------------------------------------------------------------------
step "6. A run that repairs the connection"
make_install ok
echo "   Install folder (the win32 install layout plus Setting.ini and Settings_Client.xml from zrkqadmin):"
(cd "$work/ok/install" && find . -mindepth 1 | sed 's|^\./||' | sort | indent)
echo "   Setting.ini as the tool reads it:"
"$zrkqadmin" settings-ini --read "$work/ok/install/Setting.ini" | indent
echo "   The stand-in answers: Login ok, GetVpnConnectionInfo (after 10 s, so the progress form is"
echo "   seen at work) with the account demo-ws01 on vpn01.example.jp (a password, never shown),"
echo "   Logout ok."
vpn_info='{"IsSuccess":true,"UserName":"demo-ws01","Password":"Demo-Pa55word","VpnServerFqdn":"vpn01.example.jp"}'
"$node" "$standin" script "$work/cloud" ok \
  "{\"GetVpnConnectionInfo\": {\"delayMs\": 10000, \"result\": $("$node" -e 'console.log(JSON.stringify(process.argv[1]))' "$vpn_info")}}" ||
  fail "scripting the stand-in"
echo "   Running the i686 ZRKQConfirmConnect.exe under WoW64 (private Xvfb, RAS and route/netsh"
echo "   doubles); the driver chooses ＺＯＲＡ３クラウド and presses 実行 ..."
run_tool ok "$shots"
show_message ok 情報 "復旧処理に成功しました。"
if [ -n "$shots" ]; then show_dialog_at_dpi 144; fi
show_requests ok
[ "$(cut -d ' ' -f 1 "$work/ok/requests.txt" | tr '\n' ' ')" = "Login GetVpnConnectionInfo Logout " ] ||
  fail "the requests were not Login, GetVpnConnectionInfo, Logout"

echo "   RAS (the rasapi32.dll double): the dial"
dial=$(grep '^RasDialW' "$work/ok/doubles/ras.state.calls" | tail -n 1 || true)
[ -n "$dial" ] || fail "no dial reached RAS"
pw=$([ "$(record_value "$dial" szPassword.set)" = 1 ] && echo set || echo "not set")
printf '     entry %s, server %s, user %s, password %s: result %s (taken by the %s double)\n' \
  "$(record_value "$dial" szEntryName)" "$(record_value "$dial" szPhoneNumber)" "$(record_value "$dial" szUserName)" \
  "$pw" "$(record_value "$dial" result)" "$(record_value "$dial" build)"
[ "$(record_value "$dial" result)" = 0 ] && [ "$pw" = set ] || fail "the dial"
# On Windows 10 the 32-bit tool leaves the dial to the 64-bit helper ZRCON64.
[ "$(record_value "$dial" build)" = x86_64 ] || fail "the dial did not come from the x86_64 helper"
echo "     calls in order (the build of the double that took them: i686 from the tool, x86_64 from"
echo "     the helper): $(awk -F '\t' '{ sub(/^build=/, "", $2); print $1 " (" $2 ")" }' "$work/ok/doubles/ras.state.calls" |
  uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s x%s", s, substr($0, 2), n; s = ", " }')"

echo "   Route repair: the commands run (through the route/netsh doubles)"
[ -s "$work/ok/doubles/commands.log" ] || fail "no route command was run"
while IFS= read -r line; do
  args=$(tr '\t' '\n' <<<"$line" | sed -n 's/^arg[0-9]*=//p' | tr '\n' ' ')
  echo "     ${line%%$'\t'*} ${args% }"
done <"$work/ok/doubles/commands.log"
echo "   RouteLog files:"
(cd "$work/ok/install/RouteLog" && ls -1) | indent
show_log ok
# A successful run logs one entry, the route check's: under wine the route table is the
# Linux machine's, without a route through the VPN's interface.
ok_log=$work/ok/install/ErrorLog/ZRKQConnect.log
[ "$("$zrkqadmin" log-decode --json "$ok_log" | grep -c VerifyRoute)" = 1 ] &&
  [ "$("$zrkqadmin" log-decode --json "$ok_log" | grep -c .)" = 1 ] ||
  fail "a successful run logged more than the route check"

# ------------------------------------------------------------------------------------
step "7. A run where the service refuses the login"
make_install refused
echo "   The stand-in answers Login with IsSuccess false and an error message."
"$node" "$standin" script "$work/cloud" refused \
  '{"Login": {"result": "{\"IsSuccess\":false,\"IsError\":true,\"ErrorMessage\":\"端末の認証に失敗しました。\"}"}}' ||
  fail "scripting the stand-in"
echo "   Running the tool again; the driver chooses ＺＯＲＡ３クラウド and presses 実行 ..."
run_tool refused
show_message refused エラー "復旧処理に失敗しました。"
show_requests refused
[ "$(head -n 1 "$work/refused/requests.txt" | cut -d ' ' -f 1)" = Login ] || fail "the run did not log in"
if grep -q '^RasDialW' "$work/refused/doubles/ras.state.calls" 2>/dev/null; then fail "a refused login dialled"; fi
echo "   No dial reached RAS."
show_log refused
[ -f "$work/refused/install/ErrorLog/ZRKQConnect.log" ] || fail "the failed run wrote no application log"

# ------------------------------------------------------------------------------------
step "8. An unattended repair, as a helpdesk's management software starts it"
make_install unattended
"$node" "$standin" script "$work/cloud" unattended \
  "{\"GetVpnConnectionInfo\": {\"result\": $("$node" -e 'console.log(JSON.stringify(process.argv[1]))' "$vpn_info")}}" ||
  fail "scripting the stand-in"
echo "   ZRKQConfirmConnect.exe /line:qv /quiet (no window, no message box: the exit code tells),"
echo "   then a command line with a product line that does not exist ..."
dir=$work/unattended
ZRKQ_RAS_STATE=$(winpath "$dir/doubles/ras.state") ZRKQ_COMMAND_LOG=$(winpath "$dir/doubles/commands.log") \
  ZRKQ_DISPLAY=1 ZRKQ_RUN_UNIX=1 WINEDLLOVERRIDES=rasapi32,netsh.exe=n \
  setsid "$source_dir/cmake/wine-run.sh" "$build/wineprefix" "$here/demo_tool.sh" --in-session-unattended \
  "$dir/result" "$dir/install" "$build" "/line:qv /quiet" "/line:zr3 /quiet" &
session_pid=$!
rc=0
wait "$session_pid" || rc=$?
session_pid=
[ "$rc" = 0 ] || fail "the unattended runs (wine session exit code $rc)"
mapfile -t codes <"$dir/result/exit_codes"
echo "   /line:qv /quiet   -> exit code ${codes[0]} (repaired, but the route table does not send the"
echo "                        cloud network through the VPN; under wine the table is this Linux"
echo "                        machine's, see the route check's entry below)"
echo "   /line:zr3 /quiet  -> exit code ${codes[1]} (the command line was not understood)"
[ "${codes[0]}" = 19 ] && [ "${codes[1]}" = 21 ] || fail "the exit codes were ${codes[*]}, not 19 and 21"
dial=$(grep '^RasDialW' "$dir/doubles/ras.state.calls" | tail -n 1 || true)
[ "$(record_value "$dial" szEntryName)" = KQCLVPN ] && [ "$(record_value "$dial" result)" = 0 ] ||
  fail "the unattended run did not dial KQCLVPN"
echo "   RAS: KQCLVPN dialled (result 0) by the $(record_value "$dial" build) helper; route commands: $(wc -l <"$dir/doubles/commands.log")"
show_log unattended

# ------------------------------------------------------------------------------------
step "9. Support: zrkqadmin diagnose and bundle of the repaired install"
echo "   zrkqadmin diagnose --install <the install of run 6> (it changes nothing; the Linux build"
echo "   leaves the RAS and route checks to the Windows zrkqadmin.exe):"
diag_rc=0
"$zrkqadmin" diagnose --install "$work/ok/install" >"$work/diagnosis.txt" 2>&1 || diag_rc=$?
indent <"$work/diagnosis.txt"
echo "   exit code $diag_rc (0 healthy, warnings shown; 1 the repair would help; 2 needs an administrator; 3 not run)"
grep -q "AO0001" "$work/diagnosis.txt" && fail "the diagnosis shows AoCode"
"$zrkqadmin" bundle --install "$work/ok/install" --out "$work/support.zip" >/dev/null ||
  fail "zrkqadmin bundle"
echo "   zrkqadmin bundle --install <the same> --out support.zip: $(stat -c %s "$work/support.zip") bytes, holding:"
python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(f"{i.file_size:8d}  {i.filename}")' "$work/support.zip" |
  indent
python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1]); data = b"".join(z.read(n) for n in z.namelist())
sys.exit(1 if any(s.encode() in data for s in sys.argv[2:]) else 0)' "$work/support.zip" Demo-Pa55word AO0001 ||
  fail "the bundle holds a secret"
echo "   Neither the VPN password nor AoCode is in the bundle."

if [ -n "$shots" ]; then
  step "Screenshots of the successful run"
  for f in "$shots"/[1234]-*.png; do echo "   ${f#"$source_dir"/}"; done
fi

step "Done: the tool repaired the connection, reported the refused login, repaired unattended with its exit code, and support got a diagnosis and a bundle."
