#!/usr/bin/env bash
# A short walk-through of zrkqadmin (run by `make demo`).
# Usage: demo/demo.sh PATH_TO_ZRKQADMIN
# Works in a temporary folder that is removed at the end; exits non-zero when a step fails.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH_TO_ZRKQADMIN (an executable zrkqadmin)" >&2
  exit 2
fi
zrkqadmin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/zrkq-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The walk-through goes to fd 3 (standard output), also from inside $(...).
exec 3>&1
if [ -t 1 ]; then b_on=$'\033[1m' b_off=$'\033[0m'; else b_on='' b_off=''; fi
step() { printf '\n%s== %s%s\n' "$b_on" "$*" "$b_off" >&3; }
run() {  # shows the command (long arguments shortened), then runs it
  local shown="" a
  for a in "$@"; do
    [ ${#a} -gt 48 ] && a="${a:0:12}...(${#a} characters)"
    [[ $a == *[[:space:]]* || -z $a ]] && a="'$a'"
    shown+=" $a"
  done
  printf '   $ zrkqadmin%s\n' "$shown" >&3
  "$zrkqadmin" "$@"
}
fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}
indent() { sed 's/\r$/ ⏎/; s/^/     /'; }

# Line lengths of a file between CR LF pairs, and whether it ends in CR LF.
describe_layout() {
  local lengths="" line count=0 ending="no line break at the end"
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == *$'\r' ]]; then
      line=${line%$'\r'}
      ending="CR LF at the end"
    else
      ending="no line break at the end"
    fi
    lengths+="${#line} "
    count=$((count + 1))
  done <"$1"
  printf '%d line(s) of %s characters, %s\n' "$count" "${lengths% }" "$ending"
}

# ------------------------------------------------------------------------------------
step "1. A Setting.ini value"
echo "   A stored value is the hash text of the payload (MD5 of its UTF-8 bytes, 32 hex"
echo "   digits) followed by the payload, encrypted with the settings key (variant 1,"
echo "   default layout)."
payload="ZRCLVPN"
hash=$(run hash-text "$payload")
echo "     payload   $payload"
echo "     hash text $hash"
run encrypt-text --key-name settings "$hash$payload" >value.txt
echo "   Stored value (⏎ marks CR LF; the INI line carries it without line breaks):"
indent <value.txt
echo
echo "     VpnName=$(tr -d '\r\n' <value.txt)"

step "2. Reading the value back"
plain=$(run decrypt-text --key-name settings - <value.txt)
stored_hash=${plain:0:32}
value=${plain:32}
computed=$(run hash-text "$value")
echo "     hash part     $stored_hash"
echo "     payload       $value"
echo "     computed hash $computed"
if [ "$stored_hash" != "$computed" ] || [ "$value" != "$payload" ]; then
  fail "the hash check of the settings value"
fi
echo "   Hash check: OK, the value is \"$value\"."
echo "   The same value read with another key (the log key) is rejected:"
if other=$("$zrkqadmin" decrypt-text --key-name log - <value.txt 2>/dev/null) &&
  [ "$(run hash-text "${other:32}")" = "${other:0:32}" ]; then
  fail "a value decrypted with the wrong key passed the hash check"
fi
echo "     rejected (decryption failed, or the hash check does not match)"

# ------------------------------------------------------------------------------------
step "3. Encrypting a file and decrypting it back"
printf 'Phonebook sample\r\n[ZRCON7]\r\nPhoneNumber=%%s\r\n接続先=ＺＯＲＡ３クラウド\r\n' >phonebook.txt
run encrypt-file --key-name phonebook phonebook.txt phonebook.enc
in_size=$(stat -c %s phonebook.txt)
enc_size=$(stat -c %s phonebook.enc)
echo "     $in_size bytes -> $enc_size bytes (11-byte salt header + 16 * ($in_size div 16 + 1) bytes of ciphertext)"
[ "$enc_size" -eq $((11 + 16 * (in_size / 16 + 1))) ] || fail "unexpected size of the encrypted file"
echo "     first bytes: $(od -A n -t x1 -N 16 phonebook.enc)"
run decrypt-file --key-name phonebook phonebook.enc phonebook.back
cmp phonebook.txt phonebook.back || fail "the decrypted file differs from the original"
echo "   cmp: the decrypted file equals the original."

# ------------------------------------------------------------------------------------
step "4. The three Base64 layouts"
echo "   They differ only when the last line holds 76 characters that end in padding:"
echo "   streams of 57 * m + 55 or 57 * m + 56 bytes. A 260-byte text gives a stream of"
echo "   11 + 16 * (260 div 16 + 1) = 283 = 57 * 4 + 55 bytes."
text=$(printf 'Z%.0s' $(seq 260))
for layout in none breaks compat; do
  run encrypt-text --key demo-key --layout "$layout" "$text" >"layout-$layout.txt"
  printf '     %-7s %s\n' "$layout:" "$(describe_layout "layout-$layout.txt")"
  [ "$(run decrypt-text --key demo-key - <"layout-$layout.txt")" = "$text" ] ||
    fail "layout $layout does not decrypt back"
done
if [ "$(describe_layout layout-none.txt)" != "1 line(s) of 380 characters, no line break at the end" ] ||
  [ "$(describe_layout layout-breaks.txt)" != "5 line(s) of 76 76 76 76 76 characters, no line break at the end" ] ||
  [ "$(describe_layout layout-compat.txt)" != "5 line(s) of 76 76 76 76 76 characters, CR LF at the end" ]; then
  fail "the layouts do not have the expected shapes"
fi
echo "   Every layout decrypts to the same text; decryption skips the line breaks."

step "Done: every zrkqadmin step passed."
