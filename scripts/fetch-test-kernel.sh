#!/usr/bin/env bash
# Unpacks Debian's cloud kernel (no install) for the driver's end-to-end test in a virtual machine:
# vmlinuz and the modules the test loads land in $OSTREL_KERNEL_DIR (default ~/.cache/ostrel/kernel).
# Idempotent and quiet when the kernel is already there.
set -euo pipefail
dir="${OSTREL_KERNEL_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel/kernel}"
[[ -f "$dir/vmlinuz" && -d "$dir/modules" ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
pkg=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-cloud-amd64\)$/\1/p' | head -n1)
if [[ -z "$pkg" ]]; then
  $SUDO apt-get update -qq >/dev/null
  pkg=$(apt-cache depends linux-image-cloud-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*-cloud-amd64\)$/\1/p' | head -n1)
fi
[[ -n "$pkg" ]] || { echo "fetch-test-kernel: no linux-image-cloud-amd64 in the package lists" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
echo "fetch-test-kernel: unpacking $pkg into $dir" >&2
if ! (cd "$work" && apt-get download -qq "$pkg" >"$work/log" 2>&1); then
  cat "$work/log" >&2; echo "fetch-test-kernel: apt-get download $pkg failed" >&2; exit 1
fi
dpkg -x "$work"/*.deb "$work/root"
release=${pkg#linux-image-}
mkdir -p "$dir.new/modules"
cp "$work/root/boot/vmlinuz-$release" "$dir.new/vmlinuz"
# Only what the test needs: virtio, the SCSI stack and sg; each a plain .ko in this package.
for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci scsi_common scsi_mod sd_mod \
         sg virtio_scsi; do
  found=$(find "$work/root/lib/modules/$release/kernel" -name "$m.ko" | head -n1)
  [[ -n "$found" ]] || { echo "fetch-test-kernel: $pkg has no module $m.ko" >&2; exit 1; }
  cp "$found" "$dir.new/modules/"
done
echo "$release" > "$dir.new/release"
rm -rf "$dir"
mv "$dir.new" "$dir"
