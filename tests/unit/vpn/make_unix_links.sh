#!/bin/sh
# Unix symbolic links for the wine64 run of WorkingFolderUnixLinks: wine cannot make
# junctions or symbolic links itself, but it shows a unix link to a folder as a reparse
# point. Every case has its own program folder:
#   p1  the working folder is a link to victim
#   p2  a link to victim inside the working folder
#   p3  a GUID-named link to victim inside it
#   p4  a GUID-named link to victim's GUID-named file inside it
# and above/ is a user's profile whose AppData is a link (two levels above TEMP =
# above/user/AppData/Local/Temp) to above/target; above/attacker holds a phonebook at
# the working folder's place below its Local/Temp.
set -e
root=$1
rm -rf "$root"
mkdir -p "$root/victim"
guid='{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0}'
w='{527A491C-F5C5-43DC-99B7-251EB04769EE}'
printf keep > "$root/victim/keep.txt"
printf "guid-named, not the tool's" > "$root/victim/$guid"
mkdir -p "$root/p1" "$root/p2/$w" "$root/p3/$w" "$root/p4/$w"
ln -s "$root/victim" "$root/p1/$w"
ln -s "$root/victim" "$root/p2/$w/inside"
ln -s "$root/victim" "$root/p3/$w/$guid"
ln -s "$root/victim/$guid" "$root/p4/$w/$guid"
a="$root/above"
mkdir -p "$a/user" "$a/target/Local/Temp" "$a/attacker/Local/Temp/$w"
printf keep > "$a/target/keep.txt"
printf '[ZRCLVPN]\r\nPhoneNumber=attacker.example\r\n' > "$a/attacker/Local/Temp/$w/$guid"
ln -s "$a/target" "$a/user/AppData"
