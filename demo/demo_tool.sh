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
# bundle of the repaired install; last the scheduled self-repair: the install folder's
# zrkqadmin.exe registers the task, the task's command line repairs once and then finds
# nothing to do (the route confirmed in a network namespace of the demo's own, as root),
# with the Event Log entries of both runs, and the task is removed again.
#
# Usage: demo/demo_tool.sh PATH_TO_HOST_ZRKQADMIN WIN32_BUILD_DIR [SCREENSHOT_DIR]
# WIN32_BUILD_DIR may name a win64 build instead: its x86_64 tool then runs under wine64
# (to try the demo on a machine that runs no 32-bit code; the tool ships as i686).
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

# Setting.ini and Settings_Client.xml (service URL) of an install folder, by zrkqadmin.
write_settings() {  # ZRKQADMIN DIR URL
  "$1" settings-ini --out "$2/Setting.ini" \
    Info.AoCode=AO0001 Info.ConnectionTimeOut=30 \
    ZORA.CpnyCode=C001 ZORA.VpnName=ZRCLVPN ZORA.CDProductSys=ZR3 ZORA.IsCnsAccounting=1 \
    ZORA.CDProductCN=CN ZORA.CDProductAC=AC \
    KQ.CpnyCode=C001 KQ.VpnName=KQCLVPN KQ.CDProductSys=KQ3 KQ.CDProductKQ=KQ >/dev/null
  "$1" client-settings --url "$3" --out "$2/Settings_Client.xml" >/dev/null
}
vpn_info='{"IsSuccess":true,"UserName":"demo-ws01","Password":"Demo-Pa55word","VpnServerFqdn":"vpn01.example.jp"}'

# ---- inside the wine session: the scheduled self-repair ----
# Arguments: DIR BUILD_DIR CONFIRMABLE (yes: the cloud network's route goes through
# ZRCLVPN). DIR holds install/, doubles/ and the stand-in's cloud/; what happened goes
# to DIR/result. The install folder's zrkqadmin.exe registers the task; its command line
# runs with the entry not connected (a repair), then, when CONFIRMABLE, with the entry
# connected (nothing to do), each with wine's eventlog channel on; then the task goes.
if [ "${1:-}" = --in-session-schedule ]; then
  dir=$2 build=$3 confirmable=$4
  result=$dir/result install=$dir/install
  wine=$ZRKQ_WINE
  folder=Z:${install//\//\\}
  tasks=$WINEPREFIX/drive_c/windows/system32/tasks
  "$wine" "$build/tests/doubles/zrkq_install_doubles.exe" >"$result/install_doubles.txt" 2>&1 ||
    { echo "the doubles could not be installed:" >&2; cat "$result/install_doubles.txt" >&2; exit 1; }
  admin() {  # NAME ARGS...: the install folder's zrkqadmin.exe; output and exit code in result/
    local name=$1 code=0
    shift
    "$wine" "$install/zrkqadmin.exe" "$@" >"$result/$name.txt" 2>&1 || code=$?
    echo "$code" >"$result/$name.rc"
  }
  ifneeded() {  # NAME: the task's command line
    local code=0
    WINEDEBUG=+eventlog "$wine" "$install/ZRKQConfirmConnect.exe" /line:zora /quiet /ifneeded \
      2>"$result/$1.stderr" || code=$?
    echo "$code" >"$result/$1.rc"
    [ -f "$dir/doubles/ras.state.calls" ] && mv "$dir/doubles/ras.state.calls" "$result/$1.ras"
    [ -f "$dir/doubles/commands.log" ] && mv "$dir/doubles/commands.log" "$result/$1.commands"
    "$ZRKQ_DEMO_NODE" "$source_dir/tests/cloud/standin.js" requests "$dir/cloud" schedule >"$result/$1.requests"
    [ -f "$install/ErrorLog/ZRKQConnect.log" ] && cp "$install/ErrorLog/ZRKQConnect.log" "$result/$1.log"
    return 0
  }
  admin install schedule --install "$folder" --line zora --daily 03:00
  [ "$(cat "$result/install.rc")" = 0 ] || exit 0
  cp "$tasks/ZRKQConfirmConnect zora" "$result/task.xml" || true
  admin show schedule --show --line zora
  # The RAS double knows no connection: ZRCLVPN is not connected.
  rm -f "$dir/doubles/ras.state"
  ifneeded repair
  if [ "$confirmable" = yes ]; then
    # The user's VPN is connected now (the double's state: ZRCLVPN up).
    printf 'conn\t23040\tup\tZRCLVPN\tC:\\x.pbk\n' >"$dir/doubles/ras.state"
    ifneeded nothing
  fi
  admin remove schedule --remove --line zora
  ls -A "$tasks" >"$result/tasks-after.txt" 2>/dev/null || true
  admin show-after schedule --show --line zora
  exit 0
fi

# ---- in the demo's network namespace (or none): the scheduled self-repair ----
# Arguments: DIR BUILD_DIR ZRKQADMIN NODE SERVICE_NAMESPACE CONFIRMABLE. With CONFIRMABLE
# (yes: run as root in a network namespace of its own), a Linux interface named like
# the ZORA line's VPN entry (ZRCLVPN, one end of a veth pair) carries the cloud network's
# /29: wine reports the Linux interface's name as the Windows interface alias, so the
# route table the tool reads holds the cloud network through "ZRCLVPN". Starts a cloud
# stand-in of its own (on the namespace's 127.0.0.1), makes DIR/install and runs the
# wine session in DIR/wineprefix; the stand-in and the session's wine end with it.
if [ "${1:-}" = --in-netns ]; then
  dir=$2 build=$3 zrkqadmin=$4 node=$5 namespace=$6 confirmable=$7
  standin=$source_dir/tests/cloud/standin.js
  stop_all() {
    "$node" "$standin" stop "$dir/cloud" >/dev/null 2>&1 || true
    WINEPREFIX=$dir/wineprefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  }
  trap stop_all EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if [ "$confirmable" = yes ]; then
    network=$(sed -n 's/.*kCloudNetworkAddress\[\] = u"\([^"]*\)".*/\1/p' "$build/generated/zrkq_config.h")
    address=$(python3 -c 'import ipaddress, sys; print(ipaddress.ip_network(sys.argv[1] + "/29", strict=False)[1])' \
      "$network")
    ip link set lo up
    ip link add ZRCLVPN type veth peer name zrkqpeer
    ip link set zrkqpeer up
    ip link set ZRCLVPN up
    ip addr add "$address/29" dev ZRCLVPN
    ip -4 route >"$dir/result/routes.txt"
  fi
  mkdir -p "$dir/cloud"
  ZRKQ_SERVICE_NAMESPACE=$namespace "$node" "$standin" start "$dir/cloud" >"$dir/cloud/start.txt" 2>&1 ||
    { cat "$dir/cloud/start.txt" >&2; exit 1; }
  port=$(sed -n 's/^http=//p' "$dir/cloud/ports")
  "$node" "$standin" script "$dir/cloud" schedule \
    "{\"GetVpnConnectionInfo\": {\"result\": $("$node" -e 'console.log(JSON.stringify(process.argv[1]))' "$vpn_info")}}"
  cp -r "$build/stage" "$dir/install"
  write_settings "$zrkqadmin" "$dir/install" "http://127.0.0.1:$port/s/schedule/"
  # A task of SYSTEM starts only from a folder that nobody but administrators can change.
  chmod -R go-w "$dir/install"
  ZRKQ_DEMO_NODE=$node ZRKQ_RAS_STATE="Z:${dir//\//\\}\\doubles\\ras.state" \
    ZRKQ_COMMAND_LOG="Z:${dir//\//\\}\\doubles\\commands.log" WINEDLLOVERRIDES=rasapi32,netsh.exe=n ZRKQ_RUN_UNIX=1 \
    "$source_dir/cmake/wine-run.sh" "$dir/wineprefix" "$here/demo_tool.sh" --in-session-schedule "$dir" "$build" \
    "$confirmable"
  exit 0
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
# The tool's build: i686 (PE machine 0x14c), as it ships; or x86_64 from a win64 build.
tool_machine=i686
pe=$(od -An -tu4 -j60 -N4 "$stage/ZRKQConfirmConnect.exe" 2>/dev/null | tr -d ' ') || true
[ -n "$pe" ] && [ "$(od -An -tx2 -j$((pe + 4)) -N2 "$stage/ZRKQConfirmConnect.exe" | tr -d ' ')" = 8664 ] &&
  tool_machine=x86_64
x86_64_ras=$build/tests/doubles/x86_64/rasapi32.dll
[ "$tool_machine" = x86_64 ] && x86_64_ras=$build/tests/doubles/rasapi32.dll
for f in "$stage/ZRKQConfirmConnect.exe" "$stage/ZRCON64/ZRCON64.exe" "$stage/zrkqadmin.exe" "$stage/CON7" \
  "$stage/CONV" "$build/tests/e2e/zrkq_test_windriver.exe" "$build/tests/doubles/zrkq_install_doubles.exe" \
  "$x86_64_ras"; do
  [ -e "$f" ] || { echo "demo: $f is missing (build the win64 and win32 presets first)" >&2; exit 1; }
done
shots=
if [ $# = 3 ]; then
  command -v import >/dev/null || { echo "demo: ImageMagick's import is missing (make deps)" >&2; exit 1; }
  mkdir -p "$3"
  shots=$(cd "$3" && pwd)
  rm -f "$shots"/[1234]-*.png
fi
if [ "$tool_machine" = i686 ]; then
  reason=$("$source_dir/cmake/wine-run.sh" --check-32bit) ||
    { echo "demo: the tool as it ships is a 32-bit program: ${reason:-wine32 is missing (make deps)}" >&2
      echo "demo: (make demo DEMO_TOOL=build/win64 shows the tool part with the x86_64 build instead)" >&2; exit 1; }
  tool_shown="the i686 ZRKQConfirmConnect.exe under WoW64"
else
  echo "demo: NOTE: the tool here is the x86_64 build of $build under wine64, to try the demo on a machine"
  echo "demo: that runs no 32-bit code; the tool ships as i686 (make demo without DEMO_TOOL shows that one)."
  tool_shown="the x86_64 ZRKQConfirmConnect.exe (trial build) under wine64"
fi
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
  write_settings "$zrkqadmin" "$dir" "http://127.0.0.1:$http_port/s/$1/"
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
"$node" "$standin" script "$work/cloud" ok \
  "{\"GetVpnConnectionInfo\": {\"delayMs\": 10000, \"result\": $("$node" -e 'console.log(JSON.stringify(process.argv[1]))' "$vpn_info")}}" ||
  fail "scripting the stand-in"
echo "   Running $tool_shown (private Xvfb, RAS and route/netsh"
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

# ------------------------------------------------------------------------------------
step "10. Scheduled self-repair: the task, a run that repairs, a run with nothing to do"
sdir=$work/schedule
mkdir -p "$sdir/result" "$sdir/doubles"
# A prefix of the demo's own, a copy of the build's (made first when missing): the task
# goes into it, and its wine services start inside the namespace below (they would
# report this machine's interfaces otherwise).
ZRKQ_RUN_UNIX=1 "$source_dir/cmake/wine-run.sh" "$build/wineprefix" true ||
  fail "the build's wine prefix could not be made"
cp -a "$build/wineprefix" "$sdir/wineprefix"
cp -a "$build/wineprefix.locale" "$sdir/wineprefix.locale"
# The run that finds nothing to do needs the cloud network's route through ZRCLVPN: a
# network namespace of the demo's own, as root (unshare --net), or else in a user
# namespace that maps this user to root (unshare -rn) where wine runs.
netns=()
probe=(ip link add zrkqprobe type veth peer name zrkqprobe1)
if [ "$(id -u)" = 0 ] && unshare --net "${probe[@]}" 2>/dev/null; then
  netns=(unshare --net)
elif unshare -rn bash -c 'run=$1 prefix=$2; shift 2
    "$@" && "$run" "$prefix" cmd.exe /c exit 0 >/dev/null 2>&1; rc=$?
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1; exit $rc' \
  _ "$source_dir/cmake/wine-run.sh" "$sdir/wineprefix" "${probe[@]}" 2>/dev/null; then
  netns=(unshare -rn)
fi
confirmable=no
[ ${#netns[@]} -gt 0 ] && confirmable=yes
if [ "$confirmable" = yes ]; then
  echo "   In a network namespace of the demo's own (${netns[*]}): ZRCLVPN, one end of a veth pair, carries"
  echo "   the cloud network's /29, as a connected VPN's interface would (wine reports the Linux interface's"
  echo "   name as the interface alias); a cloud stand-in of its own on the namespace's 127.0.0.1."
else
  echo "   NOTE: the run that finds nothing to do needs root here (a network namespace of the demo's own"
  echo "   for the cloud network's route through ZRCLVPN; neither unshare --net nor unshare -rn works):"
  echo "   shown is the repair run only."
fi
setsid "${netns[@]}" "$here/demo_tool.sh" --in-netns "$sdir" "$build" "$zrkqadmin" "$node" "${namespace:-}" \
  "$confirmable" >"$sdir/netns.txt" 2>&1 &
session_pid=$!
rc=0
wait "$session_pid" || rc=$?
session_pid=
[ "$rc" = 0 ] || { indent <"$sdir/netns.txt"; fail "the scheduled self-repair's runs (exit code $rc)"; }
r=$sdir/result
[ "$confirmable" = yes ] && { echo "   Its route table (ip -4 route):"; indent <"$r/routes.txt"; }
folder=$(winpath "$sdir/install")
echo "   \$ zrkqadmin.exe schedule --install \"$folder\" --line zora --daily 03:00"
echo "     (the install folder's own zrkqadmin.exe, the $tool_machine build, as the MSI's SCHEDULE property runs it)"
indent <"$r/install.txt"
echo "     exit code $(cat "$r/install.rc")"
[ "$(cat "$r/install.rc")" = 0 ] || fail "schedule --install"
[ -s "$r/task.xml" ] || fail "no task in the prefix"
# The task file as text (UTF-16 or UTF-8, as the service wrote it).
python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
print(data.decode("utf-16" if data[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8-sig").rstrip())' \
  "$r/task.xml" >"$r/task.txt"
echo "   The task as wine's task service stored it (drive_c/windows/system32/tasks/ZRKQConfirmConnect zora):"
indent <"$r/task.txt"
echo "   (wine 8's task service keeps registration and settings only: its writer leaves out the triggers,"
echo "   the principal and the action, which Windows keeps: daily at 03:00 with a random delay of up to"
echo "   5 minutes, SYSTEM with the highest privileges, the command line below. schedule --show compares"
echo "   the task with what zrkqadmin made and names each difference:)"
echo "   \$ zrkqadmin.exe schedule --show --line zora"
indent <"$r/show.txt"
grep -q '<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>' "$r/task.txt" ||
  fail "the task may run twice at once"

tool_line="\"$folder\\ZRKQConfirmConnect.exe\" /line:zora /quiet /ifneeded"
echo "   The task's command line, run here as the task service would start it (wine's keeps no action to start):"
echo "     $tool_line"
# One run: exit code, what it did, its application log and its Event Log entry.
show_run() {  # NAME [EARLIER_RUN]
  local calls requests
  calls=$(cut -f 1 "$r/$1.ras" 2>/dev/null | uniq -c | awk '{ printf "%s%s x%s", s, $2, $1; s = ", " }')
  # The stand-in's record of the session, less what the earlier run left in it.
  requests=$(tail -n +$(($([ -n "${2:-}" ] && wc -l <"$r/$2.requests" || echo 0) + 1)) "$r/$1.requests" |
    cut -d ' ' -f 1 | tr '\n' ' ')
  echo "     RAS calls: ${calls:-none}; route commands: $(cat "$r/$1.commands" 2>/dev/null | wc -l);" \
    "service requests: ${requests:-none}"
  echo "     Event Log (wine's eventlog channel: ReportEventW's event ID, type and strings):"
  python3 "$source_dir/tests/support/wine_eventlog.py" "$r/$1.stderr" >"$r/$1.events"
  awk -F '\t' '{ printf "       event ID %s (%s), %s, source ZRKQConfirmConnect\n", $1,
                   $1 == 1 ? "nothing was needed: exit code 0" : "the outcome: exit code " $1, $2
                 for (i = 4; i <= NF; i++) { gsub(/\\r\\n/, "\n             ", $i); printf "         %%%d: %s\n", i - 3, $i } }' \
    "$r/$1.events"
  [ "$(wc -l <"$r/$1.events")" = 1 ] || fail "the run wrote $(wc -l <"$r/$1.events") events, not one"
  if grep -qF Demo-Pa55word "$r/$1.stderr"; then fail "the VPN password reached the Event Log"; fi
}
echo "   Run 1: ZRCLVPN is not connected (the RAS double knows no connection)"
repair_rc=$(cat "$r/repair.rc")
expected=0
[ "$confirmable" = yes ] || expected=19
if [ "$repair_rc" = 0 ]; then
  echo "     -> exit code 0: repaired, and the cloud network's route goes through ZRCLVPN"
else
  echo "     -> exit code $repair_rc (19: repaired, but the route table does not send the cloud network"
  echo "        through the VPN: without the namespace the table is this Linux machine's)"
fi
[ "$repair_rc" = "$expected" ] || fail "the repair ended with $repair_rc, not $expected"
show_run repair
grep -q '^RasDialW' "$r/repair.ras" || fail "the repair did not dial"
echo "     application log ErrorLog\\ZRKQConnect.log (zrkqadmin log-decode):"
"$zrkqadmin" log-decode "$r/repair.log" | grep -v '^== ' | indent | sed 's/^/  /'
expected_event="0	information"
[ "$expected" = 0 ] || expected_event="$expected	warning"
[ "$(cut -f 1,2 "$r/repair.events")" = "$expected_event" ] ||
  fail "the repair's event is not $expected_event"
if [ "$confirmable" = yes ]; then
  echo "   Run 2: the user's VPN is up (the RAS double: ZRCLVPN connected) and the route goes through it"
  nothing_rc=$(cat "$r/nothing.rc")
  echo "     -> exit code $nothing_rc: nothing needed, nothing done"
  [ "$nothing_rc" = 0 ] || fail "the run with nothing to do ended with $nothing_rc"
  show_run nothing repair
  [ "$(cut -f 1 "$r/nothing.ras" | sort -u)" = RasEnumConnectionsW ] || fail "the run with nothing to do did more than list"
  [ ! -s "$r/nothing.commands" ] || fail "the run with nothing to do ran a route command"
  cmp -s "$r/repair.requests" "$r/nothing.requests" || fail "the run with nothing to do called the service"
  cmp -s "$r/repair.log" "$r/nothing.log" || fail "the run with nothing to do wrote to the application log"
  echo "     (no hang-up, no service call, no route command; the application log is the repair's, unchanged)"
  [ "$(cut -f 1,2,4,5 "$r/nothing.events")" = "1	information	ＺＯＲＡ３クラウド	-" ] ||
    fail "the event of the run with nothing to do is not ID 1, information"
fi
echo "   \$ zrkqadmin.exe schedule --remove --line zora"
indent <"$r/remove.txt"
[ "$(cat "$r/remove.rc")" = 0 ] || fail "schedule --remove"
echo "   \$ zrkqadmin.exe schedule --show --line zora"
indent <"$r/show-after.txt"
[ ! -s "$r/tasks-after.txt" ] || fail "a task is left in the prefix: $(cat "$r/tasks-after.txt")"
echo "   The prefix's tasks folder is empty again."

if [ -n "$shots" ]; then
  step "Screenshots of the successful run"
  for f in "$shots"/[1234]-*.png; do echo "   ${f#"$source_dir"/}"; done
fi

step "Done: the tool repaired the connection, reported the refused login, repaired unattended with its exit code, support got a diagnosis and a bundle, and the scheduled task repaired when needed."
