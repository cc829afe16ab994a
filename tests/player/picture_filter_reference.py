#!/usr/bin/env python3
"""Independent reference for the picture filters, written from their
description in plain Python: runs picture_filter on random small fixtures
with interlace-like and blocky content and compares every byte (and the
"fired" lines of motion detection).

usage: picture_filter_reference.py PATH/TO/picture_filter
"""
import os
import random
import subprocess
import sys
import tempfile


def clip(v):
    return 0 if v < 0 else 255 if v > 255 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Pic:
    """Three planes, each a list of rows (lists of ints)."""

    def __init__(self, w, h, planes):
        self.w, self.h, self.planes = w, h, planes

    @staticmethod
    def dims(w, h):
        cw, ch = (w + 1) // 2, (h + 1) // 2
        return [(w, h), (cw, ch), (cw, ch)]

    @classmethod
    def from_bytes(cls, w, h, data):
        planes, pos = [], 0
        for pw, ph in cls.dims(w, h):
            planes.append([list(data[pos + y * pw:pos + (y + 1) * pw]) for y in range(ph)])
            pos += pw * ph
        return cls(w, h, planes)

    def to_bytes(self):
        return bytes(v for plane in self.planes for row in plane for v in row)

    def copy(self):
        return Pic(self.w, self.h, [[list(r) for r in p] for p in self.planes])


# ---- deblocking -------------------------------------------------------------

def edge_filter(s, q):
    eq = sum(1 for i in range(8) if abs(s[i] - s[i + 1]) <= 2)
    o = list(s)
    if eq >= 6:
        if max(s[1:9]) - min(s[1:9]) >= 2 * q:
            return o
        p0 = s[0] if abs(s[1] - s[0]) < q else s[1]
        p9 = s[9] if abs(s[8] - s[9]) < q else s[8]
        s1, s2, s3, s4, s5, s6, s7, s8 = s[1:9]
        o[1] = (6 * p0 + 4 * s1 + 2 * s2 + 2 * s3 + s4 + s5 + 8) >> 4
        o[2] = (4 * p0 + 2 * s1 + 4 * s2 + 2 * s3 + 2 * s4 + s5 + s6 + 8) >> 4
        o[3] = (2 * p0 + 2 * s1 + 2 * s2 + 4 * s3 + 2 * s4 + 2 * s5 + s6 + s7 + 8) >> 4
        o[4] = (p0 + s1 + 2 * s2 + 2 * s3 + 4 * s4 + 2 * s5 + 2 * s6 + s7 + s8 + 8) >> 4
        o[5] = (s1 + s2 + 2 * s3 + 2 * s4 + 4 * s5 + 2 * s6 + 2 * s7 + s8 + p9 + 8) >> 4
        o[6] = (s2 + s3 + 2 * s4 + 2 * s5 + 4 * s6 + 2 * s7 + 2 * s8 + 2 * p9 + 8) >> 4
        o[7] = (s3 + s4 + 2 * s5 + 2 * s6 + 4 * s7 + 2 * s8 + 4 * p9 + 8) >> 4
        o[8] = (s4 + s5 + 2 * s6 + 2 * s7 + 4 * s8 + 6 * p9 + 8) >> 4
        return o
    if abs(s[4] - s[5]) >= q:
        return o
    a0 = 2 * s[3] - 5 * s[4] + 5 * s[5] - 2 * s[6]
    a1 = 2 * s[1] - 5 * s[2] + 5 * s[3] - 2 * s[4]
    a2 = 2 * s[5] - 5 * s[6] + 5 * s[7] - 2 * s[8]
    m = min(abs(a0), abs(a1), abs(a2))
    sigma = 1 if a0 > 0 else -1
    d = (5 * (sigma * m - a0) + 32) >> 6
    limit = trunc_div(s[4] - s[5], 2)
    d = max(0, min(d, limit)) if limit > 0 else max(limit, min(d, 0))
    o[4] = s[4] - d
    o[5] = s[5] + d
    return o


def deblock(pic, q):
    for plane in pic.planes:
        h, w = len(plane), len(plane[0])
        if w <= 16 or h <= 16:
            continue
        top = 7
        while top + 16 <= h:
            left = 7
            while left + 16 <= w:
                win = [plane[top + i][left:left + 16] for i in range(16)]
                for col in range(8):
                    col_s = edge_filter([win[4 + i][col] for i in range(10)], q)
                    for i in range(10):
                        win[4 + i][col] = col_s[i]
                for line in range(8):
                    win[line][4:14] = edge_filter(win[line][4:14], q)
                t = [win[0][c] for c in range(16)]
                for line in (2, 4, 6, 8):
                    for col in range(1, 9):
                        a, b, c, d = win[line - 1][col], win[line][col], win[line + 1][col], win[line + 2][col]
                        if abs(a - b) > 5:
                            win[line][col] = clip((4 * a + 2 * b + 4 * c - d - t[col] + 4) >> 3)
                            t[col] = b
                for i in range(16):
                    plane[top + i][left:left + 16] = win[i]
                left += 8
            top += 8


def highlight(pic):
    p = pic.planes[0]
    h, w = len(p), len(p[0])
    if w < 3 or h < 3:
        return
    out = [list(r) for r in p]
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            gx = (2 * p[y][x + 1] + p[y - 1][x + 1] + p[y + 1][x + 1] - 2 * p[y][x - 1] - p[y - 1][x - 1] - p[y + 1][x - 1]) >> 2
            gy = (2 * p[y + 1][x] + p[y + 1][x - 1] + p[y + 1][x + 1] - 2 * p[y - 1][x] - p[y - 1][x - 1] - p[y - 1][x + 1]) >> 2
            if gx > 30 or gx < -30 or gy > 30 or gy < -30:
                out[y][x] = 255 if p[y][x] > 235 else p[y][x] + 20
    pic.planes[0] = out


# ---- deinterlacers (modes 1-6) ------------------------------------------------

def deinterlace(pic, mode, prev=None):
    if mode == 6 and prev is None:
        return
    for k, plane in enumerate(pic.planes):
        h = len(plane)
        last = h - 1
        row = lambda y: plane[min(y, last)]
        if mode in (1, 2):
            start = 2 if mode == 1 else 1
            for y in range(start, h, 2):
                if y + 1 > last:
                    break
                for x in range(len(plane[0])):
                    a, b, c = plane[y - 1][x], plane[y][x], plane[y + 1][x]
                    cond = abs(a - b) > 5 and (mode == 2 or abs(a - c) <= 4)
                    if cond:
                        plane[y][x] = (a + c) >> 1
            continue
        first, tline, below = {3: (2, 0, 2), 4: (3, 1, 2), 5: (1, 0, 0), 6: (3, 1, 2)}[mode]
        if h <= tline:
            continue
        t = list(plane[tline])
        for y in range(first, h, 2):
            if y + below > last:
                break
            for x in range(len(plane[0])):
                a, b, c, d = plane[y - 1][x], plane[y][x], row(y + 1)[x], row(y + 2)[x]
                if mode == 3:
                    cond = abs(a - b) > 5 and abs(a - c) <= 4
                elif mode == 4:
                    cond = abs(a - b) > 5
                elif mode == 5:
                    cond = True
                else:
                    pp = prev.planes[k]
                    cond = abs(b - pp[y][x]) > 5 or abs(a - pp[y - 1][x]) > 5
                if cond:
                    plane[y][x] = clip((4 * a + 2 * b + 4 * c - d - t[x] + 4) >> 3)
                    t[x] = b


# ---- blur, sharpen ------------------------------------------------------------

def blur(pic):
    out = pic.copy()
    for k, p in enumerate(pic.planes):
        h, w = len(p), len(p[0])
        for y in range(1, h - 1):
            for x in range(1, w - 1):
                out.planes[k][y][x] = (4 * p[y][x] + 2 * (p[y][x - 1] + p[y][x + 1] + p[y - 1][x] + p[y + 1][x]) +
                                       p[y - 1][x - 1] + p[y - 1][x + 1] + p[y + 1][x - 1] + p[y + 1][x + 1]) // 16
    return out


def sharpen(pic):
    out = pic.copy()
    p = pic.planes[0]
    h, w = len(p), len(p[0])
    for y in range(1, h - 1):
        for x in range(1, w - 1):
            s = sum(p[y + j][x + i] for j in (-1, 0, 1) for i in (-1, 0, 1))
            out.planes[0][y][x] = clip(6 * p[y][x] - (5 * s) // 9)
    return out


# ---- motion detection and the temporal filter ---------------------------------

def motion_sequence(pics, threshold, regions, temporal):
    """Returns (output pictures, fired lines)."""
    history = []  # newest first: dicts with luma rows and block bytes
    fired_flags = [False] * 16
    lines, outs = [], []
    for index, pic in enumerate(pics):
        w, h = pic.w, pic.h
        luma = pic.planes[0]
        bw, bh = w // 4, h // 4
        means = []
        for r in range(bh):
            for c in range(bw):
                s = sum(luma[4 * r + y][4 * c + x] for y in range(4) for x in range(4))
                means.append(s // 16)
        if history:
            prev = history[0]['blocks']
            for i in range(bw * bh):
                prev[i] = 1 if abs(means[i] - prev[i]) >= threshold else 0
        full = len(history) == 5
        states = [None] * (bw * bh)
        if full:
            for r in range(bh):
                for c in range(bw):
                    i = r * bw + c
                    if r == 0 or c == 0 or r == bh - 1 or c == bw - 1:
                        states[i] = 'still'  # border blocks: still, and they move no neighbour
                        continue
                    if any(s['blocks'][i] for s in history):
                        states[i] = 'moving'
                    elif any(s['blocks'][i + dr * bw + dc] for s in history
                             for dr in (-1, 0, 1) for dc in (-1, 0, 1)
                             if (dr or dc) and 0 < r + dr < bh - 1 and 0 < c + dc < bw - 1):
                        states[i] = 'near'
                    else:
                        states[i] = 'still'
        out = pic.copy()
        if full and temporal:
            for r in range(bh):
                for c in range(bw):
                    st = states[r * bw + c]
                    for y in range(4 * r, 4 * r + 4):
                        for x in range(4 * c, 4 * c + 4):
                            cur = luma[y][x]
                            p = [s['luma'][y][x] for s in history]
                            if st == 'moving':
                                v = (p[0] + 3 * cur) >> 2
                            elif st == 'near':
                                v = (p[0] + cur) // 2
                            else:
                                v = (cur + sum(p)) // 6
                            out.planes[0][y][x] = v
        if full and not temporal:
            for r in range(bh):
                for c in range(bw):
                    if states[r * bw + c] not in ('moving', 'near'):
                        continue
                    for k, reg in regions.items():
                        if fired_flags[k]:
                            continue
                        left, top, right, bottom = reg
                        if (left * w // 720 <= 4 * c < right * w // 720 and
                                top * h // 576 <= 4 * r < bottom * h // 576):
                            fired_flags[k] = True
                            lines.append('fired %d %d' % (index, k))
        outs.append(out)
        history.insert(0, {'luma': [list(r) for r in luma], 'blocks': means})
        del history[5:]
    return outs, lines


# ---- fixtures -----------------------------------------------------------------

def fixture(rng, w, h, kind):
    planes = []
    for pw, ph in Pic.dims(w, h):
        base = rng.randint(30, 220)
        rows = []
        for y in range(ph):
            row = []
            for x in range(pw):
                if kind == 'interlace':
                    v = base + (40 if y % 2 else -20) + rng.randint(-8, 8) + (x * 3) % 17
                elif kind == 'blocky':
                    v = base + ((x // 8 * 37 + y // 8 * 53) % 41) - 20 + rng.randint(-2, 2)
                else:
                    v = rng.randint(0, 255)
                row.append(clip(v))
            rows.append(row)
        planes.append(rows)
    return Pic(w, h, planes)


def moving_square_sequence(rng, w, h, count):
    pics = []
    for i in range(count):
        p = fixture(rng, w, h, 'blocky')
        for rows in p.planes[0]:
            for x in range(len(rows)):
                rows[x] = 80
        sx, sy = (3 + i * 3) % max(1, w - 8), h // 3
        if i >= 6:
            for y in range(sy, min(h, sy + 6)):
                for x in range(sx, min(w, sx + 6)):
                    p.planes[0][y][x] = 220
        pics.append(p)
    return pics


def run_tool(tool, args, pics, w, h, work, extra_files=None):
    src = os.path.join(work, 'in.yuv')
    dst = os.path.join(work, 'out.yuv')
    with open(src, 'wb') as f:
        for p in pics:
            f.write(p.to_bytes())
    cmd = [tool] + args + ['--size', '%dx%d' % (w, h)]
    for opt, pic in (extra_files or {}).items():
        path = os.path.join(work, opt.strip('-') + '.yuv')
        with open(path, 'wb') as f:
            f.write(pic.to_bytes())
        cmd += [opt, path]
    cmd += [src, dst]
    res = subprocess.run(cmd, capture_output=True, text=True)
    if res.returncode != 0:
        raise SystemExit('%s failed (%d): %s' % (' '.join(cmd), res.returncode, res.stderr))
    with open(dst, 'rb') as f:
        data = f.read()
    size = len(pics[0].to_bytes())
    return [Pic.from_bytes(w, h, data[i * size:(i + 1) * size]) for i in range(len(pics))], res.stdout


def first_difference(a, b):
    for k in range(3):
        for y, (ra, rb) in enumerate(zip(a.planes[k], b.planes[k])):
            for x, (va, vb) in enumerate(zip(ra, rb)):
                if va != vb:
                    return 'plane %d line %d column %d: tool %d, reference %d' % (k, y, x, va, vb)
    return None


def bad_arguments(tool, work):
    """Bad arguments and bad files end with a message and status 2."""
    one = os.path.join(work, 'one.yuv')
    with open(one, 'wb') as f:
        f.write(bytes(8 * 6 * 3 // 2))
    half = os.path.join(work, 'half.yuv')
    with open(half, 'wb') as f:
        f.write(bytes(8 * 6))
    out = os.path.join(work, 'bad_out.yuv')
    cases = [
        ['sharpen', '--size', '8x6', one],                               # no OUT
        ['smudge', '--size', '8x6', one, out],                           # unknown filter
        ['blur', one, out],                                              # no size
        ['blur', '--size', '8by6', one, out],
        ['blur', '--size', '0x6', one, out],
        ['blur', '--size', '8x6', half, out],                            # not whole pictures
        ['blur', '--size', '8x6', os.path.join(work, 'missing.yuv'), out],
        ['yadif', '--size', '8x6', '--prev', one, one, out],             # no --next
        ['lowpass-moving', '--size', '8x6', one, out],                   # no --prev
        ['yadif', '--size', '8x6', '--prev', half, '--next', one, one, out],
        ['motion', '--size', '8x6', one, '-'],                           # no --threshold
        ['temporal', '--size', '8x6', '--threshold', 'x', one, out],
        ['chroma', '--size', '8x6', one, out],                           # no --table
        ['chroma', '--size', '8x6', '--table', '4', one, out],
        ['motion', '--size', '8x6', '--threshold', '5', '--region', '16:0,0,720,576', one, '-'],
        ['motion', '--size', '8x6', '--threshold', '5', '--region', '1:0,0,720', one, '-'],
        ['deblock', '--size', '8x6', '--bogus', one, out],
        ['blur', '--size', '8x6', one, '-'],                             # "-" only for motion
    ]
    failures = []
    for args in cases:
        res = subprocess.run([tool] + args, capture_output=True, text=True)
        if res.returncode != 2 or 'picture_filter:' not in res.stderr:
            failures.append('%s: status %d, stderr %r' % (' '.join(args), res.returncode, res.stderr[:80]))
    res = subprocess.run([tool, '--help'], capture_output=True, text=True)
    if res.returncode != 0 or 'usage' not in res.stdout:
        failures.append('--help: status %d' % res.returncode)
    return len(cases) + 1, failures


def main():
    tool = sys.argv[1]
    rng = random.Random(1234)
    failures, checks = [], 0
    with tempfile.TemporaryDirectory() as work:
        n, bad = bad_arguments(tool, work)
        checks += n
        failures += bad
    sizes = [(48, 40), (35, 21), (40, 34)]
    kinds = ('interlace', 'blocky', 'noise')
    with tempfile.TemporaryDirectory() as work:
        for w, h in sizes:
            fixtures = {}
            for kind in kinds:
                pics = [fixture(rng, w, h, kind) for _ in range(2)]
                fixtures[kind] = (pics, fixture(rng, w, h, kind))
            # Filters that keep nothing from one picture to the next see the
            # pictures of every kind in one run of the tool; lowpass-moving
            # runs once per kind with that kind's saved picture.
            cases = [
                ('deblock', ['deblock'], lambda p, prev: deblock(p, 12) or p),
                ('deblock strength 30', ['deblock', '--strength', '30'], lambda p, prev: deblock(p, 30) or p),
                ('highlight', ['highlight'], lambda p, prev: highlight(p) or p),
                ('blur', ['blur'], lambda p, prev: blur(p)),
                ('sharpen', ['sharpen'], lambda p, prev: sharpen(p)),
            ]
            names = ['blend-even', 'blend-odd', 'lowpass-even', 'lowpass-odd', 'lowpass-all-odd', 'lowpass-moving']
            for mode, name in enumerate(names, start=1):
                cases.append((name, [name], (lambda m: lambda p, prev: deinterlace(p, m, prev) or p)(mode)))
            for label, args, ref in cases:
                runs = [kinds] if label != 'lowpass-moving' else [(kind,) for kind in kinds]
                for run_kinds in runs:
                    labelled = [(kind, i, p) for kind in run_kinds for i, p in enumerate(fixtures[kind][0])]
                    extra = {'--prev': fixtures[run_kinds[0]][1]} if label == 'lowpass-moving' else None
                    got, _ = run_tool(tool, args, [p for _, _, p in labelled], w, h, work, extra)
                    for out, (kind, i, p) in zip(got, labelled):
                        checks += 1
                        diff = first_difference(out, ref(p.copy(), fixtures[kind][1]))
                        if diff:
                            failures.append('%s %dx%d %s picture %d: %s' % (label, w, h, kind, i, diff))
            # temporal and motion over a sequence with a moving square
            seq = moving_square_sequence(rng, w, h, 12)
            for threshold in (5, 30):
                got, _ = run_tool(tool, ['temporal', '--threshold', str(threshold)], seq, w, h, work)
                refs, _ = motion_sequence(seq, threshold, {}, True)
                for i in range(len(seq)):
                    checks += 1
                    diff = first_difference(got[i], refs[i])
                    if diff:
                        failures.append('temporal %dx%d threshold %d picture %d: %s' % (w, h, threshold, i, diff))
                regions = {0: (0, 0, 720, 576), 3: (360, 0, 720, 288), 7: (0, 300, 200, 576), 15: (100, 100, 400, 400)}
                args = ['motion', '--threshold', str(threshold)]
                for k, r in regions.items():
                    args += ['--region', '%d:%d,%d,%d,%d' % ((k,) + r)]
                _, out = run_tool(tool, args, seq, w, h, work)
                _, lines = motion_sequence(seq, threshold, regions, False)
                checks += 1
                if out.split('\n')[:-1] != lines:
                    failures.append('motion %dx%d threshold %d: tool %r, reference %r' % (w, h, threshold, out, lines))
    for f in failures[:20]:
        print('MISMATCH', f)
    print('%d checks, %d mismatches' % (checks, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
