#!/usr/bin/env python3
"""The camera driver on a real Linux kernel: boots the unpacked cloud kernel in qemu (TCG) with a tiny
initramfs, virtio-scsi disks that carry camera (and other) identifications, and runs vesk-scsi and the
exclusive-access client against the kernel's sg driver. Exit 77 (skipped) when qemu or the kernel is absent.

usage: qemu_e2e.py VESK_SCSI EXCLUSIVE_CLIENT [--kernel-dir DIR] [--keep DIR]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
MODULES = ["virtio_ring", "virtio", "virtio_pci_legacy_dev", "virtio_pci_modern_dev", "virtio_pci",
           "scsi_common", "scsi_mod", "sd_mod", "sg", "virtio_scsi"]
# (vendor, product, claimed): the three claimed vendors, an excluded product line, a foreign vendor.
DISKS = [
    ("VESK", "HERO CAM", True),
    ("Vesk", "ACTION CAM", True),
    ("DUVI", "DASHCAM", True),
    ("VESK", "Card Adapter 2", False),
    ("ACME", "HERO CAM", False),
]
PATTERN = bytes((i * 7 + 3) & 0xFF for i in range(512))

STEPS = r"""
find_dev() {  # vendor product -> sgN of the disk with exactly that identification
  for d in /sys/class/scsi_generic/sg*; do
    v=$(cat $d/device/vendor); m=$(cat $d/device/model)
    v=$(echo $v); m=$(echo $m)
    if [ "$v" = "$1" ] && [ "$m" = "$2" ]; then basename $d; return; fi
  done
}
step() { name=$1; shift; echo "@@BEGIN $name"; "$@" 2>&1; echo "@@END $name rc=$?"; }
CAM=$(find_dev VESK "HERO CAM")
FOREIGN=$(find_dev ACME "HERO CAM")
echo "@@CAM $CAM"
step list vesk-scsi list
step inquiry2 vesk-scsi inquiry /dev/$CAM
step inquiry1 vesk-scsi exec /dev/$CAM scsi --cdb 120000020000 --dir from
step foreign vesk-scsi inquiry /dev/$FOREIGN
step write vesk-scsi exec $CAM memblock --cdb 2a000000000100000100 --dir to --data @PATTERN@
step read vesk-scsi exec $CAM scsi2 --cdb 28000000000000001000 --dir from
step cdb8 vesk-scsi --verbose exec $CAM scsi --cdb 0000000000000000
step exclusive exclusive_client /dev/$CAM
"""

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in @MODULES@; do insmod /modules/$m.ko || echo "@@INSMOD-FAILED $m"; done
n=0
while [ $(ls /sys/class/scsi_generic 2>/dev/null | wc -l) -lt @DISKS@ ] && [ $n -lt 200 ]; do
  sleep 0.1; n=$((n+1))
done
export ASAN_OPTIONS=detect_leaks=0
sh /steps.sh
echo "@@DONE"
poweroff -f
"""


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"(/\S+)\s+\(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def build_initramfs(work, binaries, kernel_dir):
    root = os.path.join(work, "root")
    for d in ["bin", "usr/bin", "proc", "sys", "dev", "modules", "tmp"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    shutil.copy("/bin/busybox", os.path.join(root, "bin/busybox"))
    for name, path in binaries.items():
        shutil.copy(path, os.path.join(root, "usr/bin", name))
        for lib in shared_libraries(path):
            target = os.path.join(root, lib.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(os.path.realpath(lib), target)
    for m in MODULES:
        shutil.copy(os.path.join(kernel_dir, "modules", m + ".ko"), os.path.join(root, "modules"))
    with open(os.path.join(root, "init"), "w") as f:
        f.write(INIT.replace("@MODULES@", " ".join(MODULES)).replace("@DISKS@", str(len(DISKS))))
    os.chmod(os.path.join(root, "init"), 0o755)
    with open(os.path.join(root, "steps.sh"), "w") as f:
        f.write(STEPS.replace("@PATTERN@", PATTERN.hex()))
    image = os.path.join(work, "initramfs.cpio")
    files = subprocess.run(["find", "."], cwd=root, capture_output=True, text=True, check=True).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, input=files.encode(), stdout=out,
                       check=True)
    return image


def run_vm(work, kernel_dir, initramfs):
    args = ["qemu-system-x86_64", "-accel", "tcg", "-m", "768", "-smp", "1", "-nodefaults", "-display", "none",
            "-serial", "stdio", "-no-reboot", "-kernel", os.path.join(kernel_dir, "vmlinuz"), "-initrd", initramfs,
            "-append", "console=ttyS0 panic=-1 quiet loglevel=3", "-device", "virtio-scsi-pci,id=scsi0"]
    for i, (vendor, product, _) in enumerate(DISKS):
        disk = os.path.join(work, "disk%d.img" % i)
        with open(disk, "wb") as f:
            f.truncate(1 << 20)
        args += ["-drive", "if=none,id=d%d,file=%s,format=raw" % (i, disk),
                 "-device", "scsi-hd,bus=scsi0.0,scsi-id=%d,lun=0,drive=d%d,vendor=%s,product=%s"
                 % (i, i, vendor, product)]
    try:
        done = subprocess.run(args, capture_output=True, timeout=150)
    except subprocess.TimeoutExpired as e:
        sys.stdout.write((e.stdout or b"").decode(errors="replace"))
        print("FAIL: the virtual machine did not power off within 150 s")
        sys.exit(1)
    console = done.stdout.decode(errors="replace").replace("\r", "")
    if "@@DONE" not in console:
        sys.stdout.write(console + done.stderr.decode(errors="replace"))
        print("FAIL: the guest did not finish its steps")
        sys.exit(1)
    return console


def parse_steps(console):
    steps = {}
    for m in re.finditer(r"@@BEGIN (\S+)\n(.*?)@@END \1 rc=(\d+)", console, re.S):
        text = m.group(2)
        json_line = next((l for l in text.splitlines() if l.startswith("{")), None)
        steps[m.group(1)] = {"rc": int(m.group(3)), "text": text,
                             "json": json.loads(json_line) if json_line else {}}
    return steps


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what + ("\n" + detail if detail else ""))


def check(steps, console):
    c = Checks()
    c.expect("@@INSMOD-FAILED" not in console, "every module loaded", console[-3000:])
    for name in ["list", "inquiry2", "inquiry1", "foreign", "write", "read", "cdb8", "exclusive"]:
        if name not in steps:
            c.expect(False, "step %s ran" % name, console[-3000:])
            return c
    listing = steps["list"]["json"].get("devices", [])
    seen = {(d["vendor"], d["product"]): d for d in listing}
    for vendor, product, claimed in DISKS:
        d = seen.get((vendor, product))
        c.expect(d is not None and d["claimed"] == claimed and (d["reason"] is None) == claimed,
                 "list: %s %s %s" % (vendor, product, "claimed" if claimed else "not claimed"), json.dumps(d))

    inq = steps["inquiry2"]
    c.expect(inq["rc"] == 0 and inq["json"].get("resultName") == "kIOReturnSuccess"
             and inq["json"].get("vendor") == "VESK" and inq["json"].get("product") == "HERO CAM",
             "INQUIRY through execSCSI2", inq["text"])

    inq1 = steps["inquiry1"]
    out = bytes.fromhex(inq1["json"].get("output", ""))
    c.expect(inq1["rc"] == 0 and inq1["json"].get("outputSize") == 512 and out[8:16] == b"VESK    "
             and out[16:32] == b"HERO CAM        ", "INQUIRY through execSCSI", inq1["text"])

    foreign = steps["foreign"]
    c.expect(foreign["rc"] == 1 and "not claimed" in foreign["text"], "a foreign vendor's disk is refused",
             foreign["text"])

    write = steps["write"]
    c.expect(write["rc"] == 0 and write["json"].get("resultName") == "kIOReturnSuccess",
             "WRITE(10) of one block through sendMemoryBlock", write["text"])
    read = steps["read"]
    out = bytes.fromhex(read["json"].get("output", ""))
    c.expect(read["rc"] == 0 and read["json"].get("outputSize") == 1024 and out[:512] == bytes(512)
             and out[512:1024] == PATTERN, "READ(10) through execSCSI2 gives the block back", read["text"])

    cdb8 = steps["cdb8"]
    c.expect(cdb8["rc"] == 1 and cdb8["json"].get("resultName") == "kIOReturnError"
             and "sensedata" not in cdb8["text"], "a CDB of length 8 is refused without being sent", cdb8["text"])

    ex = steps["exclusive"]["json"]
    c.expect(ex.get("firstOpen") == "kIOReturnSuccess" and ex.get("secondOpen") == "kIOReturnExclusiveAccess"
             and ex.get("firstClose") == "kIOReturnSuccess" and ex.get("secondOpenAfter") == "kIOReturnSuccess",
             "a second client is refused while the first holds the device", steps["exclusive"]["text"])
    return c


def main():
    p = argparse.ArgumentParser()
    p.add_argument("vesk_scsi")
    p.add_argument("exclusive_client")
    default_dir = os.environ.get("OSTREL_KERNEL_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "ostrel", "kernel")
    p.add_argument("--kernel-dir", default=default_dir)
    p.add_argument("--keep", help="keep the work folder here")
    a = p.parse_args()

    for tool in ["qemu-system-x86_64", "cpio", "ldd"]:
        if shutil.which(tool) is None:
            skip("%s is not installed (scripts/setup-deps.sh installs it)" % tool)
    if not os.path.isfile("/bin/busybox"):
        skip("busybox-static is not installed (scripts/setup-deps.sh installs it)")
    if not os.path.isfile(os.path.join(a.kernel_dir, "vmlinuz")):
        skip("no test kernel in %s (scripts/fetch-test-kernel.sh unpacks it)" % a.kernel_dir)

    work = a.keep or tempfile.mkdtemp(prefix="vesk-e2e.")
    os.makedirs(work, exist_ok=True)
    try:
        initramfs = build_initramfs(work, {"vesk-scsi": a.vesk_scsi, "exclusive_client": a.exclusive_client},
                                    a.kernel_dir)
        console = run_vm(work, a.kernel_dir, initramfs)
        c = check(parse_steps(console), console)
        if c.failures:
            print("\n".join(c.failures))
            return 1
        return 0
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
