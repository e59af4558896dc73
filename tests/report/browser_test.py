"""report/index.html opened in headless Chromium: a screenshot that shows the picture and
the tables, the result screen's four numbers in the page's text, no network request, and
nothing from hostile country names run in the page.

Requests are read from Chromium's network log. Chromium's own background traffic there
has no origin ("not an origin"); a request of the page has the page's origin. A control
page that does fetch from the network shows that such requests are seen. Skipped when
Chromium is not installed."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_test as rt  # noqa: E402

e2e = rt.e2e
CHROMIUM = "/usr/bin/chromium"


def page_requests(net_log):
    """URLs the page asked for over the network, from a Chromium network log."""
    with open(net_log, encoding="utf-8") as f:
        log = json.load(f)
    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    urls = []
    for event in log["events"]:
        params = event.get("params", {})
        if event["type"] != start or "url" not in params:
            continue
        if params["url"].startswith("file:") or params.get("initiator") == "not an origin":
            continue
        urls.append(params["url"])
    return urls


@unittest.skipUnless(os.path.exists(CHROMIUM), "chromium is not installed")
class InTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sample, cls.transcript = e2e.finished_study(e2e.SAMPLE, cls, "wos-report-")
        cls.hostile = rt.with_hostile_names(cls.sample, cls)
        for folder in (cls.sample, cls.hostile):
            done = rt.run_report(folder)
            assert done.returncode == 0, done.stderr

    def chromium(self, page, *action):
        """Runs Chromium on a page with a fresh profile; returns standard output and the
        page's network requests."""
        work = tempfile.mkdtemp(prefix="wos-chromium-")
        self.addCleanup(shutil.rmtree, work, True)
        net_log = os.path.join(work, "net-log.json")
        done = subprocess.run(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + os.path.join(work, "profile"), "--log-net-log=" + net_log,
             "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars", *action, "file://" + page],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return done.stdout.decode("utf-8"), page_requests(net_log)

    def index(self, folder):
        return os.path.join(folder, "report", "index.html")

    def test_screenshot_and_page_text_without_any_request(self):
        shot = os.path.join(e2e.scratch(self), "page.png")
        _, requests = self.chromium(self.index(self.sample), "--window-size=1280,2400",
                                    "--screenshot=" + shot)
        self.assertEqual(requests, [])
        with open(shot, "rb") as f:
            png = f.read()
        self.assertTrue(png.startswith(b"\x89PNG"))
        self.assertGreater(len(png), 50000)  # a picture and tables, not an empty page

        dom, requests = self.chromium(self.index(self.sample), "--dump-dom")
        self.assertEqual(requests, [])
        screen = self.transcript.decode("latin-1")
        mean = screen.split("lower triangle is  :  ")[1].split("\n")[0]
        positive = screen.split("(cosine > 0) :  ")[1].split("\n")[0]
        pearson = screen.split("Pearson's r = 0 for  ")[1].split("\n")[0]
        self.assertIn("<td>%s</td>" % mean, dom)
        self.assertIn("<td>%s</td>" % positive, dom)
        self.assertIn("<td>%s</td>" % pearson.replace("<", "&lt;"), dom)
        self.assertIn("<svg", dom)
        self.assertIn("Countries with most papers", dom)

    def test_hostile_names_stay_text(self):
        dom, requests = self.chromium(self.index(self.hostile), "--dump-dom")
        self.assertEqual(requests, [])
        self.assertIn("<title>Country collaboration report</title>", dom)
        self.assertNotIn("pwned</title>", dom)
        # The network view's data and its script, nothing else.
        self.assertEqual(dom.count("<script"), 2)
        self.assertEqual(dom.count('<script type="application/json" id="network-data">'), 1)
        self.assertEqual(dom.count("<img"), 0)
        self.assertEqual(dom.count("<style"), 1)  # the page's own
        self.assertIn("&lt;script&gt;document.title=\"pwned\"&lt;/script&gt;", dom)

    def test_control_page_requests_are_seen(self):
        page = os.path.join(e2e.scratch(self), "control.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><title>control</title><img src="http://192.0.2.1/pixel.png">\n')
        _, requests = self.chromium(page, "--dump-dom")
        self.assertIn("http://192.0.2.1/pixel.png", requests)


if __name__ == "__main__":
    unittest.main()
