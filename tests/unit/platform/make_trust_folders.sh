#!/bin/sh
# Folders for the wine run of FolderTrustUnixFolders: wine reports a security descriptor
# made from the unix mode (Everyone for "other") and shows a unix link to a folder as a
# reparse point.
#   private         mode 0755 (Everyone may read)      private/inner  below it
#   everyone        mode 0777 (Everyone may write)
#   link            a link to private                  link/inner     below the link
set -e
root=$1
rm -rf "$root"
mkdir -p "$root/private/inner" "$root/everyone"
chmod 0755 "$root" "$root/private" "$root/private/inner"
chmod 0777 "$root/everyone"
ln -s "$root/private" "$root/link"
# The shared error log (SharedErrorLog.LinksOnTheWayAreNeverFollowed): victims with a full
# log and a backup, reached by a link at ErrorLog (pd1), above it (pd2) and at the log
# file (pd3).
e=$root/errorlog
full=$(head -c 65546 /dev/zero | tr '\0' v)
for v in "$e/victim1" "$e/tree2/Common/ErrorLog" "$e/victim3"; do
  mkdir -p "$v"
  printf %s "$full" > "$v/ZRCON64.log"
  printf "victim's old" > "$v/ZRCON64.old"
done
mkdir -p "$e/pd1/Morvane/Common" "$e/pd2" "$e/pd3/Morvane/Common/ErrorLog"
ln -s "$e/victim1" "$e/pd1/Morvane/Common/ErrorLog"
ln -s "$e/tree2" "$e/pd2/Morvane"
ln -s "$e/victim3/ZRCON64.log" "$e/pd3/Morvane/Common/ErrorLog/ZRCON64.log"
