#!/usr/bin/env python3
"""The pictures of docs/, drawn from the tree's own data so that they cannot drift:

  docs_pictures.py layers CMAKELISTS OUT.svg     the layer diagram, from the norb_layer()
                                                 lines of the top CMakeLists.txt
  docs_pictures.py benchmarks PAGE OUT.svg       a bar chart of the ratios in the table of
                                                 bench/compare/all.sh output under the
                                                 heading "## Last run" of PAGE
  docs_pictures.py check ROOT                    draws both again and fails when
                                                 docs/images/ holds something else
"""
import html
import re
import sys

FONT = 'font-family="DejaVu Sans, Verdana, sans-serif"'


def svg(width, height, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '<rect width="100%%" height="100%%" fill="white"/>\n%s</svg>\n' % (width, height, width, height, body))


def text(x, y, value, anchor="middle", extra="", size=12):
    return '<text x="%.1f" y="%.1f" text-anchor="%s" font-size="%d" %s %s>%s</text>\n' % (
        x, y, anchor, size, FONT, extra, html.escape(value))


# ---------------------------------------------------------------- layers

def read_layers(cmakelists):
    """[(name, folder, [dependencies])] in declared order, bottom first."""
    layers = []
    with open(cmakelists) as f:
        for m in re.finditer(r"^norb_layer\((\w+)([^)]*)\)", f.read(), re.M):
            words = m.group(2).split()
            folder, deps, key = m.group(1), [], None
            for w in words:
                if w in ("FOLDER", "DEPENDS"):
                    key = w
                elif key == "FOLDER":
                    folder = w
                elif key == "DEPENDS":
                    deps.append(w)
            layers.append((m.group(1), folder, deps))
    return layers


def draw_layers(layers):
    level = {}
    for name, _folder, deps in layers:
        level[name] = 1 + max((level[d] for d in deps), default=-1)
    rows = {}
    for name, folder, deps in layers:
        rows.setdefault(level[name], []).append((name, folder, deps))
    box_w, box_h, gap_x, gap_y = 118, 34, 22, 58
    widest = max(len(r) for r in rows.values())
    width = widest * (box_w + gap_x) + gap_x
    height = len(rows) * (box_h + gap_y) + gap_y
    place = {}
    for lv, row in rows.items():
        row_w = len(row) * (box_w + gap_x) - gap_x
        x0 = (width - row_w) / 2
        y = height - gap_y - (lv + 1) * box_h - lv * gap_y + 10
        for i, (name, _folder, _deps) in enumerate(row):
            place[name] = (x0 + i * (box_w + gap_x), y)
    body = ['<defs><marker id="arrow" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7" markerHeight="7" '
            'orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#666"/></marker></defs>\n']
    for name, _folder, deps in layers:
        x, y = place[name]
        for d in deps:
            dx, dy = place[d]
            body.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#666" stroke-width="1.2" '
                        'marker-end="url(#arrow)"/>\n' % (x + box_w / 2, y + box_h, dx + box_w / 2, dy))
    for name, folder, _deps in layers:
        x, y = place[name]
        body.append('<rect x="%.1f" y="%.1f" width="%d" height="%d" rx="6" fill="#e8f0fb" stroke="#3465a4"/>\n'
                    % (x, y, box_w, box_h))
        body.append(text(x + box_w / 2, y + 15, name, extra='font-weight="bold"'))
        body.append(text(x + box_w / 2, y + 28, folder + "/", extra='fill="#555"', size=10))
    body.append(text(gap_x, 18, "norb's layers: an arrow points at a layer the one above builds on", "start"))
    return svg(width, height, "".join(body))


# ---------------------------------------------------------------- benchmarks

def read_last_run(page):
    """[(job, peer, ratio, goal)] from the table under "## Last run"."""
    with open(page) as f:
        content = f.read()
    section = content.split("\n## Last run", 1)
    if len(section) < 2:
        sys.exit("%s: no \"## Last run\" section" % page)
    rows = []
    for line in section[1].split("\n## ", 1)[0].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 6 or cells[0] in ("job", "") or set(cells[0]) <= set("-"):
            continue
        job, _norb, peer, ratio, goal, _met = cells
        rows.append((job, peer.split(":")[0], float(ratio), goal))
    if not rows:
        sys.exit("%s: the last run's table is empty" % page)
    return rows


def draw_benchmarks(rows):
    label_w, bar_w, row_h, top = 330, 420, 26, 46
    scale_max = max(max(r[2] for r in rows), max(float(r[3][2:]) for r in rows if r[3] != "-")) * 1.08
    width, height = label_w + bar_w + 80, top + len(rows) * row_h + 40
    x_of = lambda v: label_w + v / scale_max * bar_w
    body = [text(10, 20, "norb against the fastest peer per job: norb's best / the peer's best "
                         "(bar), the goal (mark)", "start"),
            text(10, 36, "higher is better; for archive sizes (goal <=) lower is better", "start",
                 'fill="#555"', size=10)]
    body.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#999" stroke-dasharray="3,3"/>\n'
                % (x_of(1), top - 4, x_of(1), top + len(rows) * row_h))
    body.append(text(x_of(1), top + len(rows) * row_h + 14, "1.0 = as fast as the peer", size=10))
    for i, (job, peer, ratio, goal) in enumerate(rows):
        y = top + i * row_h
        lower = goal.startswith("<=")
        met = goal == "-" or (ratio <= float(goal[2:]) if lower else ratio >= float(goal[2:]))
        body.append(text(label_w - 8, y + 16, "%s (%s)" % (job, peer), "end"))
        body.append('<rect x="%d" y="%d" width="%.1f" height="%d" fill="%s"/>\n'
                    % (label_w, y + 4, x_of(ratio) - label_w, row_h - 8, "#4e9a06" if met else "#cc0000"))
        body.append(text(x_of(ratio) + 5, y + 16, "%.2f" % ratio, "start"))
        if goal != "-":
            gx = x_of(float(goal[2:]))
            body.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="black" stroke-width="2"/>\n'
                        % (gx, y + 1, gx, y + row_h - 1))
    return svg(width, height, "".join(body))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "layers":
        picture = draw_layers(read_layers(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "benchmarks":
        picture = draw_benchmarks(read_last_run(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        root = sys.argv[2]
        stale = []
        for name, picture in (("layers.svg", draw_layers(read_layers(root + "/CMakeLists.txt"))),
                              ("benchmarks.svg", draw_benchmarks(read_last_run(root + "/docs/BENCHMARKS.md")))):
            with open("%s/docs/images/%s" % (root, name)) as f:
                if f.read() != picture:
                    stale.append(name)
        if stale:
            sys.exit("docs/images: %s out of date; draw again with scripts/docs_pictures.py" % ", ".join(stale))
        return
    else:
        sys.exit(__doc__)
    with open(sys.argv[3], "w") as f:
        f.write(picture)


if __name__ == "__main__":
    main()
