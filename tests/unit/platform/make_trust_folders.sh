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
