#!/usr/bin/env bash
# The page's network view in Chromium for a network of 250 countries and 5,000 drawn links:
# the time to interactive (from the start of navigation to the view's mark
# "network-view-ready"), and the time from a wheel turn and from a pointer event to the
# frame that shows it, against the targets: interactive within 1 s; a frame within 50 ms
# (the median; "without visible lag").
#
#   bench/page_view.sh [--check] [LOADS]   (default 5 loads of the page per width)
#
# The study: tests/report/many_countries.py, 264 names (250 countries once the renamed ones
# are one), 6,000 records (about 10,700 links, of which the view draws the 5,000 strongest),
# made, run (import and analysis) and reported in the scratch folder ($WOS_BENCH_DIR,
# default /tmp/wos-bench). The page is driven by tests/report/network_view_drive.js
# (playwright-core from npm, Debian's chromium) at 800 and 1,600 pixels. The program is
# $WOS_BINARY, or build-bench/wos-collab built here. The machine's load is printed: other
# work on the machine makes the times noisy. --check exits 1 when a target is missed.
set -euo pipefail
check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
loads=${1:-5}
source "$(dirname "$0")/common.sh"

dir="$scratch/page-view-250"
rm -rf "$dir"
mkdir -p "$dir"
python3 "$repo/tests/report/many_countries.py" "$dir/data.txt" 264 6000 1
(cd "$dir" && printf 'N\n' | "$bin" >/dev/null && "$bin" report)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$repo/tests/report/network_view_drive.js" "$dir/report/index.html" 800,1600 --loads "$loads" >"$dir/seen.json"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$dir/seen.json" "$check" <<'EOF'
import json
import sys

seen = json.load(open(sys.argv[1]))
ok = True
for s in seen:
    drawn = len(s["countries"])
    wheel, point = sorted(s["wheel"]["frameMs"]), sorted(s["point"]["frameMs"])
    ready = s["ready"]
    print("%d px: %d countries drawn; interactive after %.0f ms (median of %d: %s); wheel to frame %.1f ms median, "
          "%.1f ms slowest; pointer to frame %.1f ms median, %.1f ms slowest; requests %d" % (
              s["width"], drawn, ready["median"], len(ready["all"]), ", ".join("%.0f" % t for t in ready["all"]),
              wheel[len(wheel) // 2], wheel[-1], point[len(point) // 2], point[-1], len(s["requests"])))
    ok = ok and ready["median"] < 1000 and wheel[len(wheel) // 2] < 50 and point[len(point) // 2] < 50
    ok = ok and not s["requests"] and not s["errors"]
print("targets met" if ok else "a target missed")
sys.exit(0 if ok or sys.argv[2] != "1" else 1)
EOF
