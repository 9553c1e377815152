#!/usr/bin/env python3
"""vesk-scsi as a user meets it without a camera: the matching table, the listing, and every usage error
(exit 2, nothing sent, since arguments are checked before a device is opened).

usage: vesk_scsi_cli.py VESK_SCSI
"""
import json
import os
import subprocess
import sys
import tempfile

USAGE_ERRORS = [
    [],
    ["frobnicate"],
    ["rules", "extra"],
    ["list", "extra"],
    ["inquiry"],
    ["exec", "/dev/sg0"],
    ["exec", "/dev/sg0", "scsi"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "zz"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "123"],
    ["exec", "/dev/sg0", "scsi", "--cdb", ""],
    ["exec", "/dev/sg0", "scsi", "--cdb", "00" * 17],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--dir", "sideways"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--timeout", "-1"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--timeout", "4294967296"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--data", "00", "--data-file", "/dev/null"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--length", "16"],
    ["exec", "/dev/sg0", "scsi", "--cdb", "000000000000", "--data", "00" * 97],
    ["exec", "/dev/sg0", "scsi2", "--cdb", "000000000000", "--data", "00" * 17],
    ["exec", "/dev/sg0", "memblock", "--cdb", "000000000000"],
    ["exec", "/dev/sg0", "memblock", "--cdb", "000000000000", "--length", "16", "--data", "00"],
    ["exec", "/dev/sg0", "memblock", "--cdb", "000000000000", "--length", "16777217"],
    ["exec", "/dev/sg0", "read", "--cdb", "000000000000"],
]


def run(binary, args):
    return subprocess.run([binary] + args, capture_output=True, text=True, timeout=60)


def main():
    binary = sys.argv[1]
    failures = []

    def expect(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    r = run(binary, ["rules"])
    table = json.loads(r.stdout) if r.returncode == 0 else {}
    expect(table.get("vendors") == ["VESK", "Vesk", "DUVI"], "rules: the three vendors")
    expect([len(p) for p in table.get("excludedProductPrefixes", [])] == [7, 7, 12, 4],
           "rules: four excluded prefixes of 7, 7, 12 and 4 characters")

    r = run(binary, ["list"])
    expect(r.returncode == 0 and isinstance(json.loads(r.stdout).get("devices"), list), "list prints its devices")

    for args in USAGE_ERRORS:
        r = run(binary, args)
        expect(r.returncode == 2 and r.stdout == "" and r.stderr.strip() != "",
               "usage error, exit 2 with a message: %s" % " ".join(args)[:80])

    # --data-file: only a regular file, and never more of it than the method takes plus one byte, so a pipe,
    # /dev/zero or a huge file end at once instead of hanging or filling the memory.
    with tempfile.TemporaryDirectory() as scratch:
        fifo = os.path.join(scratch, "data.bin")
        os.mkfifo(fifo)
        huge = os.path.join(scratch, "huge.bin")
        with open(huge, "wb") as f:
            f.truncate(1 << 30)
        for path, method, status in ((fifo, "send", 1), ("/dev/zero", "send", 1), (huge, "send", 2),
                                     (huge, "memblock", 2)):
            r = run(binary, ["exec", "/dev/sg-none", method, "--cdb", "000000000000", "--data-file", path])
            expect(r.returncode == status and r.stdout == "" and r.stderr.strip() != "",
                   "--data-file %s with %s: exit %d with a message" % (os.path.basename(path), method, status))

    r = run(binary, ["inquiry", "/dev/sg-none"])
    expect(r.returncode == 1 and "sg-none" in r.stderr, "a device that is not there: exit 1 naming it")
    for args in (["--help"], ["exec", "--help"]):
        r = run(binary, args)
        expect(r.returncode == 0 and "usage" in r.stdout, "help: %s" % " ".join(args))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
