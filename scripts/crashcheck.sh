#!/usr/bin/env bash
# The crash-state explorer's part of the test command (crashcheck/), run from the repository
# root after the builds:
#   linux     the Linux build: on a file system in memory, and as root also on an ext4 image
#             through a loop device and on an exFAT image through FUSE, as a USB stick is
#             mounted (no swap of two names, no RENAME_NOREPLACE, no links: the fallbacks)
#   windows   the Windows build under wine (WINEPREFIX as the caller set it), from its
#             operation log, under the models of NTFS and of FAT
# Each ends with exit code 0 only when no promise broke.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-linux}
explorer=build/linux/crashcheck/crashcheck
start=$SECONDS
status=0

if [[ $what == windows ]]; then
  # Each state checked there starts the Windows build under wine: fewer states a point.
  "$explorer" --windows-tool build/windows/tool/savemigrate.exe \
    --windows-faults-tool build/windows/tool/savemigrate_faults.exe --jobs 4 --states 12 ||
    status=$?
else
  disks=()
  if [[ $(id -u) -eq 0 ]]; then
    # The images lie in memory: what is checked is the model's states, and the tool's own
    # calls on each file system, not the speed of a disk.
    images=$(mktemp -d /dev/shm/crashcheck-disks-XXXXXX)
    loop=
    cleanup() {
      mountpoint -q "$images/exfat" && umount -l "$images/exfat"
      mountpoint -q "$images/ext4" && umount -l "$images/ext4"
      [[ -n $loop ]] && losetup -d "$loop"
      rm -rf "$images"
    }
    trap cleanup EXIT
    mkdir "$images/ext4" "$images/exfat"
    truncate -s 256M "$images/ext4.img" "$images/exfat.img"
    mkfs.ext4 -q -F "$images/ext4.img"
    mount -o loop "$images/ext4.img" "$images/ext4"
    mkfs.exfat "$images/exfat.img" >/dev/null
    # exfat-fuse, run as root, takes a block device only.
    loop=$(losetup -f --show "$images/exfat.img")
    mount.exfat-fuse "$loop" "$images/exfat" >/dev/null
    mkdir "$images/ext4/runs" "$images/exfat/runs"
    disks=(--disk "ext4=$images/ext4/runs" --disk "exfat=$images/exfat/runs")
  else
    echo "not root: the explorer records on the file system in memory only" >&2
  fi
  "$explorer" --tool build/linux/tool/savemigrate --faults-tool build/linux/tool/savemigrate_faults \
    --jobs 4 "${disks[@]}" || status=$?
fi
echo "Crash-state explorer ($what): $((SECONDS - start)) s"
exit "$status"
