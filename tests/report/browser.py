"""What the page's browser tests share: Debian's Chromium driven by playwright-core from the
npm registry (`npm ci`), and a run of one of the node scripts beside this file that opens a
page at given window widths and prints, as JSON, one result per width."""

import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium"
DRIVER = os.path.join(HERE, "..", "..", "node_modules", "playwright-core")
READY = os.path.exists(CHROMIUM) and os.path.isdir(DRIVER)
MISSING = "needs Debian's chromium and playwright-core (npm ci)"
WIDTHS = (800, 1600)


def seen(script, page, *args, widths=WIDTHS, timeout=180):
    """The results of tests/report/SCRIPT on PAGE at each width, in the order of `widths`."""
    done = subprocess.run(["node", os.path.join(HERE, script), page, ",".join(map(str, widths)), *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")
    return json.loads(done.stdout)
