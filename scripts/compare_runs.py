#!/usr/bin/env python3
"""Compares the full runs of two builds of wos-collab, file by file.

    scripts/compare_runs.py OLD_BINARY NEW_BINARY [--quick] [--report] [DOWNLOAD ...]

Each download (default: the bundled sample, the edge file, the 12-country report fixture,
a generated 3,000-record download and, unless --quick, a generated 20,000-record CR LF
download with a byte-order mark) is run by both binaries in fresh folders, in batch mode,
answering N (import and analysis) and then, in the same folder, Y (the analysis alone).
Every file of the folder, the transcripts, standard error and the exit statuses must be
identical; only the date bytes (1 to 3) of a table header are masked. With --report,
`wos-collab report` is run after each N run too and report/ is compared as well.

Prints one line per download and every difference; exits 1 when any was found.
Generated downloads are kept in $WOS_BENCH_DIR (default /tmp/wos-bench).
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
WOSGEN = os.path.join(SOURCE, "..", "shared", "tools", "wosgen.py")
SCRATCH = os.environ.get("WOS_BENCH_DIR", "/tmp/wos-bench")


def generated(name, *args):
    os.makedirs(SCRATCH, exist_ok=True)
    path = os.path.join(SCRATCH, name)
    if not os.path.exists(path):
        subprocess.run([sys.executable, WOSGEN, *args, "--out", path], check=True)
    return path


def masked(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if path.endswith(".dbf") and len(data) >= 4:
        data[1:4] = b"\0\0\0"
    return bytes(data)


def snapshot(folder):
    state = {}
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            state[os.path.relpath(path, folder)] = masked(path)
    return state


def run(binary, folder, args, answers):
    done = subprocess.run([binary, *args], cwd=folder, input=answers, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=1800)
    return done.returncode, done.stdout, done.stderr


def study(binary, download, with_report):
    """Runs N, then Y, in a fresh folder; returns the folder's files and what each run said."""
    folder = tempfile.mkdtemp(prefix="wos-compare-")
    try:
        shutil.copyfile(download, os.path.join(folder, "data.txt"))
        said = {"N": run(binary, folder, [], b"N\n")}
        if with_report:
            said["report"] = run(binary, folder, ["report"], b"")
        after_n = snapshot(folder)
        said["Y"] = run(binary, folder, [], b"Y")
        return after_n, snapshot(folder), said
    finally:
        shutil.rmtree(folder, True)


def differences(old, new, label):
    out = []
    for name in sorted(set(old) | set(new)):
        if name not in new:
            out.append("%s: %s missing in the new run" % (label, name))
        elif name not in old:
            out.append("%s: %s only in the new run" % (label, name))
        elif old[name] != new[name]:
            a, b = old[name], new[name]
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            out.append("%s: %s differs (sizes %d, %d; first at byte %d)" % (label, name, len(a), len(b), at))
    return out


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    quick = "--quick" in argv
    with_report = "--report" in argv
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    old_bin, new_bin = (os.path.abspath(a) for a in args[:2])
    downloads = args[2:]
    if not downloads:
        downloads = [
            os.path.join(SOURCE, "examples", "data.txt"),
            os.path.join(SOURCE, "tests", "fixtures", "import", "wosgen_edge.txt"),
            os.path.join(SOURCE, "tests", "fixtures", "report", "wosgen_12countries.txt"),
            generated("wosgen-3000-seed5.txt", "--records", "3000", "--seed", "5"),
        ]
        if not quick:
            downloads.append(generated("wosgen-20000-seed2-crlf-bom.txt", "--records", "20000",
                                       "--seed", "2", "--line-ends", "crlf", "--bom"))
    found = []
    for download in downloads:
        o_n, o_y, o_said = study(old_bin, download, with_report)
        n_n, n_y, n_said = study(new_bin, download, with_report)
        label = os.path.basename(download)
        diffs = differences(o_n, n_n, label + " [N]") + differences(o_y, n_y, label + " [Y]")
        for step in o_said:
            for what, old, new in zip(("exit status", "standard output", "standard error"),
                                      o_said[step], n_said[step]):
                if old != new:
                    diffs.append("%s [%s]: %s differs" % (label, step, what))
        print("%-40s %s" % (label, "identical (%d files)" % len(o_n) if not diffs else "DIFFERENT"))
        for d in diffs:
            print("   " + d)
        found += diffs
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
