#!/usr/bin/env python3
"""An independent reader (Debian's python3-dbfread) opens the tables the store writes:
the sample tables come from the table store's test program and must read back with the
same values, memo texts included."""
import os
import subprocess
import sys
import tempfile


def dbfread_module():
    # Debian's package lives in the system's dist-packages, which another python3 on
    # the PATH may not search.
    for attempt in range(2):
        try:
            import dbfread
            return dbfread
        except ImportError:
            if "/usr/lib/python3/dist-packages" not in sys.path:
                sys.path.append("/usr/lib/python3/dist-packages")
                continue
            if attempt == 0:
                subprocess.run(["apt-get", "install", "-y", "python3-dbfread"], check=False,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    import dbfread
    return dbfread


def main():
    dbfread = dbfread_module()
    build = os.environ.get("WOS_TEST_HELPERS") or os.path.dirname(os.environ["WOS_BINARY"])
    program = os.path.join(build, "tests", "tablestore_tests")
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, WOS_TABLESTORE_SAMPLES=folder)
        run = subprocess.run([program, "--gtest_filter=Samples.*"], env=env, capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(os.path.join(folder, "au.dbf")):
            print(run.stdout, run.stderr)
            return 1

        def table(name):
            return dbfread.DBF(os.path.join(folder, name + ".dbf"), load=True, char_decode_errors="strict")

        au = table("au")
        check("au fields", au.field_names, ["NR", "AUNR"])
        check("au records", [(r["NR"], r["AUNR"]) for r in au.records], [("n1", 7), ("n2", 1234), ("n4", -12)])
        check("au deleted", [(r["NR"], r["AUNR"]) for r in au.deleted], [("n3", 5)])
        check("au header count", au.header.numrecords, 4)

        texts = ["abstract one", "", "L" * 600, "E" * 511]
        values = [0.5, -3.25, 12.0, 0.123457]
        for name, skip in (("core", 1), ("corecopy", 0)):
            core = table(name)
            check(name + " fields", [(f.name, f.type, f.length, f.decimal_count) for f in core.fields],
                  [("NR", "C", 8, 0), ("AB", "M", 10, 0), ("V1", "N", 10, 6)])
            check(name + " version", core.header.dbversion, 0x83)
            check(name + " texts", [r["AB"] or "" for r in core.records], texts[skip:])
            check(name + " values", [r["V1"] for r in core.records], values[skip:])
            check(name + " nr", [r["NR"] for r in core.records], ["n1", "n2", "n3", "n4"][skip:])
            check(name + " deleted", [(r["NR"], r["AB"]) for r in core.deleted], [("n1", texts[0])][:skip])

        packed = table("packed")
        check("packed records", [(r["NR"], r["AB"] or "") for r in packed.records],
              [("n2", ""), ("n3", "L" * 600), ("n4", "E" * 511)])
        check("packed deleted", len(packed.deleted), 0)

        wide = table("wide")
        check("wide length", wide.fields[0].length, 300)
        check("wide value", [r["BIG"] for r in wide.records], ["w" * 299 + "!"])
        check("wide number", [r["N"] for r in wide.records], [0])

        empty = table("empty")
        check("structure fields", [(f.name, f.type, f.length) for f in empty.fields],
              [("FIELD_NAME", "C", 10), ("FIELD_TYPE", "C", 1), ("FIELD_LEN", "N", 3), ("FIELD_DEC", "N", 3)])
        check("structure records", len(empty.records), 0)

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
