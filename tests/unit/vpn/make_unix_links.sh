#!/bin/sh
# Unix symbolic links where the dial's working folder goes, for the wine64 run of
# WorkingFolderUnixLinks: wine cannot make junctions or symbolic links itself, but it
# shows a unix link to a folder as a reparse point. Every case has its own TEMP:
#   t1  the working folder is a link to victim
#   t2  a link to victim inside the working folder
#   t3  a GUID-named link to victim inside it
#   t4  a GUID-named link to victim's GUID-named file inside it
#   t5  TEMP itself is a link to victim2, which holds a working folder with a file
set -e
root=$1
rm -rf "$root"
mkdir -p "$root/victim" "$root/victim2"
guid='{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0}'
w='{527A491C-F5C5-43DC-99B7-251EB04769EE}'
printf keep > "$root/victim/keep.txt"
printf "guid-named, not the tool's" > "$root/victim/$guid"
mkdir -p "$root/victim2/$w"
printf x > "$root/victim2/$w/$guid"
mkdir -p "$root/t1" "$root/t2/$w" "$root/t3/$w" "$root/t4/$w"
ln -s "$root/victim" "$root/t1/$w"
ln -s "$root/victim" "$root/t2/$w/inside"
ln -s "$root/victim" "$root/t3/$w/$guid"
ln -s "$root/victim/$guid" "$root/t4/$w/$guid"
ln -s "$root/victim2" "$root/t5"
