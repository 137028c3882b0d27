#!/bin/bash
# The Debian package of zrkqadmin (make deb): it installs into a temporary root with
# dpkg, its zrkqadmin runs and says it is the release build, its manual page is there,
# and it removes again leaving no file behind. The dpkg database is a copy of this
# machine's (so that the package's dependencies count as installed) in the temporary
# root; the system's own files and database are never touched.
set -euo pipefail
deb=${1:?usage: deb_test.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "deb_test: no package $deb" >&2; exit 1; }
root=$(mktemp -d /tmp/zrkq_deb_root.XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "deb_test: FAILED: $*" >&2; exit 1; }

admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
touch "$admin/available"
# Each installed package's file list, empty: dpkg reads them all on every install.
dpkg-query --admindir="$admin" -W -f='${Package} ${Package}:${Architecture}\n' | while read -r p q; do
  : >"$admin/info/$p.list"
  : >"$admin/info/$q.list"
done
dpkg_root() { dpkg --root="$root" --force-not-root --log="$root/dpkg.log" "$@"; }

# Control data: the name, the architecture of this machine, a dependency on the C library.
[ "$(dpkg-deb -f "$deb" Package)" = zrkqadmin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no dependency on libc6: $(dpkg-deb -f "$deb" Depends)"
# libcurl is loaded at run time by the service commands: declared by hand, not found by dpkg-shlibdeps.
dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )libcurl4 \(>= 7\.85\.0\)' ||
  fail "no dependency on libcurl4: $(dpkg-deb -f "$deb" Depends)"
# The files: the program and its manual page, nothing else.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/zrkqadmin ./usr/share/man/man1/zrkqadmin.1.gz " ] || fail "files: $files"

dpkg_root -i "$deb" >/dev/null || fail "dpkg -i"
[ "$(dpkg-query --root="$root" -W -f='${Status}' zrkqadmin)" = "install ok installed" ] || fail "not installed"
version=$("$root/usr/bin/zrkqadmin" --version) || fail "zrkqadmin --version exited with $?"
grep -qx "build: release" <<<"$version" || fail "zrkqadmin --version: $version"
grep -q "^zrkqadmin (ZRKQConfirmConnect) $(dpkg-deb -f "$deb" Version)\$" <<<"$version" || fail "version: $version"
zcat "$root/usr/share/man/man1/zrkqadmin.1.gz" | grep -q '^\.TH ZRKQADMIN "1"' || fail "manual page header"
# It starts with OpenSSL as its only library besides the C and C++ runtimes (the libraries
# whose initialisers the dynamic linker runs); libcurl waits for a service command.
loaded=$(LD_DEBUG=libs "$root/usr/bin/zrkqadmin" --version 2>&1 >/dev/null | sed -n 's|.*calling init: ||p' | sort -u)
grep -q '/libcrypto\.so' <<<"$loaded" || fail "--version did not load libcrypto: $loaded"
extra=$(grep -Ev '/(ld-linux-x86-64|libc|libm|libstdc\+\+|libgcc_s|libcrypto)\.so[.0-9]*$' <<<"$loaded" || true)
[ -z "$extra" ] || fail "--version loaded more than OpenSSL and the runtimes: $extra"
zcat "$root/usr/share/man/man1/zrkqadmin.1.gz" | grep -q 'settings\\-ini' || fail "manual page lacks the commands"
! nm -D "$root/usr/bin/zrkqadmin" 2>/dev/null | grep -q '__asan_' || fail "the packaged zrkqadmin has ASan in it"

dpkg_root --purge zrkqadmin >/dev/null || fail "dpkg --purge"
dpkg-query --root="$root" -W zrkqadmin >/dev/null 2>&1 && fail "still known to dpkg after the purge"
left=$(find "$root" -path "$root/var" -prune -o -type f -print -o -type l -print | grep -v "^$root/dpkg.log\$" || true)
[ -z "$left" ] || fail "left behind: $left"
echo "deb_test: $(basename "$deb"): installs, runs (build: release), removes cleanly"
