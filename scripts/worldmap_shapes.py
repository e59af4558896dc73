#!/usr/bin/env python3
"""Turns Natural Earth's country shapes, as the npm package world-atlas 2.0.2 packs them
(countries-50m.json, TopoJSON, ids = ISO 3166-1 numeric), into the compact table the world
map is drawn from: src/worldmap/shapes_data.cpp.

    npm pack world-atlas@2.0.2                      # once, in a scratch folder
    scripts/worldmap_shapes.py --atlas world-atlas-2.0.2.tgz     # writes the table
    scripts/worldmap_shapes.py --atlas world-atlas-2.0.2.tgz --check

Without --atlas the script runs `npm pack world-atlas@2.0.2` in a temporary folder itself.
--check writes nothing and exits 1 when the committed table differs from what the script
makes. The same package always gives the same bytes. The build and the tests use only the
committed table; neither needs npm nor the network.

What the table holds, for a map about 1,000 pixels wide (one pixel is about 0.33 degrees
of longitude at the equator):
- arcs, as in TopoJSON: the shared borders between shapes, each kept once, simplified by
  Douglas-Peucker with a tolerance of kTolerance degrees; the arcs' ends (where three
  shapes meet) stay, so neighbours still meet exactly after simplification;
- points in hundredths of a degree (longitude, latitude);
- rings: lists of arcs (a negative reference ~k walks arc k backwards); a ring's first
  ring of a polygon is its outline, the others its holes; the map fills them even-odd;
- no ring crosses the antimeridian: rings that do (Russia's Chukotka, Fiji, Antarctica
  around the pole) are cut there into pieces on either side, so a projection can draw
  every ring as it stands;
- rings smaller than kMinRingArea square degrees (weighted by the cosine of the latitude,
  about a tenth of a pixel on the map) are left out: a country made only of such rings
  keeps no ring and is drawn as a dot at its centre;
- each shape's centre: the point of its largest ring farthest inside it, where the map
  puts a dot for a small country and the ends of the lines between countries.
"""
import argparse
import io
import json
import math
import os
import subprocess
import sys
import tarfile
import tempfile

from generated_table import write_or_check

PACKAGE = "world-atlas"
VERSION = "2.0.2"
ATLAS_FILE = "package/countries-50m.json"
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "worldmap", "shapes_data.cpp")

kTolerance = 0.08  # degrees
kMinRingArea = 0.012  # square degrees times cos(latitude)
kUnit = 100  # points per degree in the table

# Shapes of the atlas without a numeric code that a country code names: each line says why.
SHAPES_WITHOUT_NUMERIC = {
    # ISO 3166-1 gives Kosovo no numeric code; the user-assigned alpha-2 code XK is what
    # the European Commission, the IMF and most country lists use.
    "Kosovo": "XK",
}


def load_atlas(path):
    """The atlas's topology, from the package file npm pack wrote (or the unpacked JSON)."""
    if path is None:
        folder = tempfile.mkdtemp(prefix="world-atlas-")
        subprocess.run(["npm", "pack", f"{PACKAGE}@{VERSION}", "--pack-destination", folder],
                       check=True, stdout=subprocess.DEVNULL)
        path = os.path.join(folder, f"{PACKAGE}-{VERSION}.tgz")
    if path.endswith(".json"):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    with tarfile.open(path) as tar:
        package = json.load(tar.extractfile("package/package.json"))
        if package.get("name") != PACKAGE or package.get("version") != VERSION:
            sys.exit(f"{path}: holds {package.get('name')} {package.get('version')}, not {PACKAGE} {VERSION}")
        return json.load(io.TextIOWrapper(tar.extractfile(ATLAS_FILE), encoding="utf-8"))


def decode_arcs(topology):
    """Each arc as a list of (longitude, latitude) in degrees."""
    (sx, sy), (tx, ty) = topology["transform"]["scale"], topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring_points(arcs, refs):
    points = []
    for r in refs:
        piece = arcs[r] if r >= 0 else arcs[~r][::-1]
        points.extend(piece if not points else piece[1:])
    return points


def unwrapped(points):
    """Longitudes made continuous (a step of more than 180 degrees goes the other way)."""
    out = [points[0]]
    for lon, lat in points[1:]:
        prev = out[-1][0]
        while lon - prev > 180:
            lon -= 360
        while lon - prev < -180:
            lon += 360
        out.append((lon, lat))
    return out


def crosses_antimeridian(points):
    return any(abs(a[0] - b[0]) > 180 for a, b in zip(points, points[1:]))


def area_and_centroid(points):
    """Signed area in square degrees times cos(latitude), and the planar centroid."""
    a = cx = cy = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        cross = x0 * y1 - x1 * y0
        a += cross
        cx += (x0 + x1) * cross
        cy += (y0 + y1) * cross
    if a == 0:
        return 0.0, points[0]
    centroid = (cx / (3 * a), cy / (3 * a))
    return a / 2 * math.cos(math.radians(centroid[1])), centroid


def clip(points, keep):
    """Sutherland-Hodgman clipping of a closed ring by the half plane keep(lon) >= 0."""
    out = []
    n = len(points)
    for i in range(n):
        p, q = points[i], points[(i + 1) % n]
        dp, dq = keep(p[0]), keep(q[0])
        if dp >= 0:
            out.append(p)
        if (dp >= 0) != (dq >= 0):
            t = dp / (dp - dq)
            out.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return out


def along_meridian(points):
    """Points added every degree along stretches that follow the antimeridian or a pole, so a
    projection that curves them draws them curved."""
    out = []
    for p, q in zip(points, points[1:] + points[:1]):
        out.append(p)
        steps = 0
        if p[0] == q[0] and abs(p[0]) == 180:
            steps = int(abs(q[1] - p[1]))
        elif p[1] == q[1] and abs(p[1]) == 90:
            steps = int(abs(q[0] - p[0]))
        for k in range(1, steps):
            t = k / steps
            out.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return out


def planar(points):
    """The ring (first point not repeated) with continuous longitudes; a ring that goes round
    a pole (Antarctica's coast) is closed along the pole's line, where the projection has
    its flat pole."""
    u = unwrapped(points + points[:1])
    ring = u[:-1]
    if abs(u[-1][0] - u[0][0]) > 180:
        pole = -90.0 if sum(lat for _, lat in ring) < 0 else 90.0
        ring = ring + [u[-1], (u[-1][0], pole), (u[0][0], pole)]
    return ring


def cut_at_antimeridian(points):
    """The ring (first point not repeated) as pieces that stay within -180..180."""
    ring = planar(points)
    pieces = []
    low = math.floor((min(p[0] for p in ring) + 180) / 360)
    high = math.floor((max(p[0] for p in ring) + 180) / 360)
    for k in range(low, high + 1):
        west, east = -180 + 360 * k, 180 + 360 * k
        piece = clip(clip(ring, lambda lon: lon - west), lambda lon: east - lon)
        piece = [(lon - 360 * k, lat) for lon, lat in piece]
        # Snap the cut to the line exactly (rounding may leave 179.9999999).
        piece = [(math.copysign(180.0, lon) if abs(abs(lon) - 180) < 1e-9 else lon, lat) for lon, lat in piece]
        if len(piece) >= 3 and abs(area_and_centroid(piece)[0]) > 0:
            pieces.append(along_meridian(piece))
    return pieces


def douglas_peucker(points, tolerance):
    """The points kept (indexes), the first and the last always; closed arcs keep their
    farthest point too so that they never collapse."""
    n = len(points)
    if n <= 2:
        return list(range(n))
    keep = [False] * n
    keep[0] = keep[-1] = True
    stack = [(0, n - 1)]
    if points[0] == points[-1]:
        far = max(range(1, n - 1), key=lambda i: (points[i][0] - points[0][0]) ** 2 + (points[i][1] - points[0][1]) ** 2)
        keep[far] = True
        stack = [(0, far), (far, n - 1)]
    while stack:
        a, b = stack.pop()
        (ax, ay), (bx, by) = points[a], points[b]
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        worst, worst_d = -1, tolerance * tolerance
        for i in range(a + 1, b):
            px, py = points[i]
            if length2 == 0:
                d = (px - ax) ** 2 + (py - ay) ** 2
            else:
                t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
                d = (px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2
            if d > worst_d:
                worst, worst_d = i, d
        if worst >= 0:
            keep[worst] = True
            stack += [(a, worst), (worst, b)]
    return [i for i in range(n) if keep[i]]


def inside(points, x, y):
    result = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def distance_to_edge(points, x, y):
    best = math.inf
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        best = min(best, math.hypot(x - x0 - t * dx, y - y0 - t * dy))
    return best


def centre(points):
    """The point farthest inside the ring (longitudes scaled by the cosine of the latitude
    of its centroid): a grid search over the ring's box, refined three times around the best."""
    _, (cx, cy) = area_and_centroid(points)
    scale = max(math.cos(math.radians(cy)), 0.2)
    flat = [(x * scale, y) for x, y in points]
    xs, ys = [p[0] for p in flat], [p[1] for p in flat]
    best = (cx * scale, cy) if inside(flat, cx * scale, cy) else None
    best_d = distance_to_edge(flat, *best) if best else -1.0
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    for _ in range(4):
        steps = 12
        for i in range(steps + 1):
            for j in range(steps + 1):
                x = x0 + (x1 - x0) * i / steps
                y = y0 + (y1 - y0) * j / steps
                if inside(flat, x, y):
                    d = distance_to_edge(flat, x, y)
                    if d > best_d + 1e-12:
                        best, best_d = (x, y), d
        if best is None:
            return cx, cy
        w, h = (x1 - x0) / steps, (y1 - y0) / steps
        x0, x1, y0, y1 = best[0] - w, best[0] + w, best[1] - h, best[1] + h
    return best[0] / scale, best[1]


def quantised(value):
    return int(math.floor(value * kUnit + 0.5))


def build(topology):
    arcs = decode_arcs(topology)
    geometries = topology["objects"]["countries"]["geometries"]

    # 1. Shapes: the atlas's geometries by numeric code (Australia's Ashmore and Cartier
    #    Islands share its code), named shapes without one, the rest as land without a code.
    shapes = {}
    for g in geometries:
        name = g.get("properties", {}).get("name", "")
        numeric = int(g["id"]) if "id" in g else 0
        alpha2 = SHAPES_WITHOUT_NUMERIC.get(name, "") if numeric == 0 else ""
        key = (numeric, alpha2) if numeric or alpha2 else (0, name)
        polygons = g["arcs"] if g["type"] == "MultiPolygon" else [g["arcs"]] if g["type"] == "Polygon" else []
        shape = shapes.setdefault(key, {"numeric": numeric, "alpha2": alpha2, "name": name, "polygons": []})
        shape["polygons"] += polygons

    # 2. Rings too small to see are left out (Antarctica's ring along the pole too: its coast
    #    is closed along the pole when it is cut); each shape's centre comes from its
    #    largest ring.
    used = set()
    for shape in shapes.values():
        largest, largest_area = None, -1.0
        kept = []
        for polygon in shape["polygons"]:
            rings = []
            for refs in polygon:
                ring = planar(ring_points(arcs, refs)[:-1])
                area = abs(area_and_centroid(ring)[0])
                if area > largest_area:
                    largest, largest_area = ring, area
                if area >= kMinRingArea:
                    rings.append(refs)
            if rings:
                kept.append(rings)
                for refs in rings:
                    used.update(r if r >= 0 else ~r for r in refs)
        shape["polygons"] = kept
        simple = [largest[i] for i in douglas_peucker(largest + largest[:1], kTolerance)[:-1]]
        lon, lat = centre(simple if len(simple) >= 3 else largest)
        shape["centre"] = ((lon + 180) % 360 - 180, lat)

    # 3. The arcs still in use, simplified, in the table's unit.
    simplified = {}
    for k in sorted(used):
        points = arcs[k]
        simplified[k] = [(quantised(points[i][0]), quantised(points[i][1]))
                         for i in douglas_peucker(points, kTolerance)]

    # 4. Rings as lists of arcs; a ring that crosses the antimeridian becomes arcs of its
    #    own, cut on either side of it.
    table_arcs = []  # lists of points
    arc_number = {}
    rings_out = []  # per shape: list of (is_outline, refs)

    def arc_ref(k):
        if k not in arc_number:
            arc_number[k] = len(table_arcs)
            table_arcs.append(simplified[k])
        return arc_number[k]

    for key in sorted(shapes, key=lambda k: (k[0] == 0, k)):
        shape = shapes[key]
        out = []
        for polygon in shape["polygons"]:
            for k, refs in enumerate(polygon):
                points = []
                for r in refs:
                    piece = simplified[r] if r >= 0 else simplified[~r][::-1]
                    points.extend(piece if not points else piece[1:])
                points = [(x / kUnit, y / kUnit) for x, y in points[:-1]]
                if len(points) < 3:
                    continue
                if not crosses_antimeridian(points + points[:1]):
                    out.append([arc_ref(r) if r >= 0 else ~arc_ref(~r) for r in refs])
                    continue
                for piece in cut_at_antimeridian(points):
                    q = [(quantised(x), quantised(y)) for x, y in piece]
                    q = [p for i, p in enumerate(q) if i == 0 or p != q[i - 1]]
                    table_arcs.append(q + q[:1])
                    out.append([len(table_arcs) - 1])
        rings_out.append((shape, out))
    return table_arcs, rings_out


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render(table_arcs, rings_out):
    lines = []
    w = lines.append
    w("// Generated by scripts/worldmap_shapes.py; do not edit. Run the script again instead.")
    w("// clang-format off")
    w("//")
    w(f"// Source: Natural Earth 4.1.0, Admin 0 countries at 1:50m (public domain, naturalearthdata.com),")
    w(f"// as packed in the npm package {PACKAGE} {VERSION} (countries-50m.json; ISC licence,")
    w("// copyright 2013-2019 Michael Bostock), simplified for a map about 1,000 pixels wide:")
    w(f"// Douglas-Peucker at {kTolerance} degrees, rings under {kMinRingArea} square degrees left out,")
    w("// rings cut at the antimeridian, points in hundredths of a degree.")
    w('#include "worldmap/shapes.h"')
    w("")
    w("namespace wos::worldmap {")
    w("")
    w("namespace {")
    w("")
    total = sum(len(a) for a in table_arcs)
    w(f"// {len(table_arcs)} arcs, {total} points: longitude, latitude.")
    w("constexpr std::int16_t kPoints[] = {")
    for a in table_arcs:
        w("    " + ", ".join(f"{x}, {y}" for x, y in a) + ",")
    w("};")
    w("")
    w("constexpr Arc kArcs[] = {")
    first = 0
    row = []
    for a in table_arcs:
        row.append(f"{{{first}, {len(a)}}}")
        first += len(a)
        if len(row) == 8:
            w("    " + ", ".join(row) + ",")
            row = []
    if row:
        w("    " + ", ".join(row) + ",")
    w("};")
    w("")
    refs_all = []
    rings = []
    shapes = []
    for shape, out in rings_out:
        first_ring = len(rings)
        for refs in out:
            rings.append((len(refs_all), len(refs)))
            refs_all.extend(refs)
        shapes.append((shape, first_ring, len(out)))
    w("// Arcs of the rings; ~k is arc k walked backwards.")
    w("constexpr std::int32_t kRingArcs[] = {")
    for i in range(0, len(refs_all), 16):
        w("    " + ", ".join(str(r) for r in refs_all[i:i + 16]) + ",")
    w("};")
    w("")
    w("constexpr Ring kRings[] = {")
    for i in range(0, len(rings), 8):
        w("    " + ", ".join(f"{{{a}, {b}}}" for a, b in rings[i:i + 8]) + ",")
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w(f"// {len(shapes)} shapes: numeric code (0: none), alpha-2 code of a shape without a numeric one,")
    w("// the atlas's name, rings (first, count), centre (longitude, latitude).")
    w("const Shape kShapes[] = {")
    for shape, first_ring, count in shapes:
        lon, lat = shape["centre"]
        w(f"    {{{shape['numeric']}, {c_string(shape['alpha2'])}, {c_string(shape['name'])}, {first_ring}, {count}, "
          f"{quantised(lon)}, {quantised(lat)}}},")
    w("};")
    w("const std::size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];")
    w("const std::int16_t* const kShapePoints = kPoints;")
    w("const Arc* const kShapeArcs = kArcs;")
    w("const std::int32_t* const kShapeRingArcs = kRingArcs;")
    w("const Ring* const kShapeRings = kRings;")
    w("")
    w("}  // namespace wos::worldmap")
    w("// clang-format on")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--atlas", help=f"{PACKAGE}-{VERSION}.tgz from npm pack, or its countries-50m.json")
    parser.add_argument("--check", action="store_true", help="compare with the committed table, write nothing")
    parser.add_argument("--out", default=OUTPUT, help="the table to write or check")
    args = parser.parse_args()
    write_or_check(args.out, render(*build(load_atlas(args.atlas))), args.check)

if __name__ == "__main__":
    main()
