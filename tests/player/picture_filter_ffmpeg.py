#!/usr/bin/env python3
"""picture_filter against ffmpeg on the same raw pictures:
- yadif: the second field of the middle of three interlaced 704 x 576
  pictures from `yadif=mode=1:parity=1:deint=0` equals our mode 7 byte for
  byte on lines 2..h-3 and columns 3..w-4 of all three planes;
- rotate equals `-vf hflip,vflip` byte for byte at even and odd sizes.
Also leaves PNGs before and after mode 7 and deblocking in OUTDIR for a
person to look at.

usage: picture_filter_ffmpeg.py PATH/TO/picture_filter OUTDIR
"""
import os
import random
import subprocess
import sys
import tempfile


def run(cmd):
    res = subprocess.run(cmd, capture_output=True)
    if res.returncode != 0:
        raise SystemExit('%s failed (%d): %s' % (' '.join(cmd), res.returncode, res.stderr.decode(errors='replace')))


def picture_size(w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    return w * h + 2 * cw * ch


def planes(data, w, h):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    return [(data[:w * h], w, h), (data[w * h:w * h + cw * ch], cw, ch), (data[w * h + cw * ch:], cw, ch)]


def ffmpeg_raw(src_args, vf, w, h, out):
    run(['ffmpeg', '-v', 'error', '-y'] + src_args + (['-vf', vf] if vf else []) +
        ['-f', 'rawvideo', '-pix_fmt', 'yuv420p', '-s', '%dx%d' % (w, h), out])


def raw_input_args(path, w, h):
    return ['-f', 'rawvideo', '-pix_fmt', 'yuv420p', '-s', '%dx%d' % (w, h), '-i', path]


def to_png(raw, w, h, png):
    run(['ffmpeg', '-v', 'error', '-y'] + raw_input_args(raw, w, h) + ['-frames:v', '1', png])


def main():
    tool, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        p = lambda name: os.path.join(work, name)
        # Three interlaced pictures of moving content: each weaves the even
        # lines of one frame with the odd lines of the next.
        w, h = 704, 576
        size = picture_size(w, h)
        ffmpeg_raw(['-f', 'lavfi', '-i', 'testsrc2=size=704x576:rate=5', '-frames:v', '6'], None, w, h, p('six.yuv'))
        six = open(p('six.yuv'), 'rb').read()
        data = b''
        for k in range(3):
            first, second = six[2 * k * size:(2 * k + 1) * size], six[(2 * k + 1) * size:(2 * k + 2) * size]
            for (a, pw, ph), (b, _, _) in zip(planes(first, w, h), planes(second, w, h)):
                data += b''.join((a if y % 2 == 0 else b)[y * pw:(y + 1) * pw] for y in range(ph))
        open(p('three.yuv'), 'wb').write(data)
        for i, name in enumerate(('prev.yuv', 'cur.yuv', 'next.yuv')):
            open(p(name), 'wb').write(data[i * size:(i + 1) * size])
        ffmpeg_raw(raw_input_args(p('three.yuv'), w, h), 'yadif=mode=1:parity=1:deint=0', w, h, p('ff_yadif.yuv'))
        run([tool, 'yadif', '--size', '704x576', '--prev', p('prev.yuv'), '--next', p('next.yuv'), p('cur.yuv'),
             p('ours_yadif.yuv')])
        ff = open(p('ff_yadif.yuv'), 'rb').read()
        theirs = ff[3 * size:4 * size]  # field output 3: second field of picture 1
        ours = open(p('ours_yadif.yuv'), 'rb').read()
        compared = 0
        for k, ((a, pw, ph), (b, _, _)) in enumerate(zip(planes(theirs, w, h), planes(ours, w, h))):
            for y in range(2, ph - 2):
                ra, rb = a[y * pw + 3:y * pw + pw - 3], b[y * pw + 3:y * pw + pw - 3]
                compared += len(ra)
                if ra != rb:
                    x = next(i for i in range(len(ra)) if ra[i] != rb[i]) + 3
                    failures.append('yadif plane %d line %d column %d: ffmpeg %d, ours %d' % (k, y, x, a[y * pw + x],
                                                                                             b[y * pw + x]))
                    break
        # The middle picture changed where the fields disagree.
        if ours == data[size:2 * size]:
            failures.append('yadif changed nothing')
        print('yadif: %d samples compared' % compared)
        to_png(p('cur.yuv'), w, h, os.path.join(outdir, 'yadif_before.png'))
        to_png(p('ours_yadif.yuv'), w, h, os.path.join(outdir, 'yadif_after.png'))

        # Rotation at even and odd sizes, of two pictures of random samples.
        rng = random.Random(704)
        for rw, rh in ((704, 576), (35, 21), (34, 18), (1, 5), (7, 1)):
            src = p('rot_in.yuv')
            with open(src, 'wb') as f:
                f.write(rng.randbytes(2 * picture_size(rw, rh)))
            ffmpeg_raw(raw_input_args(src, rw, rh), 'hflip,vflip', rw, rh, p('rot_ff.yuv'))
            run([tool, 'rotate', '--size', '%dx%d' % (rw, rh), src, p('rot_ours.yuv')])
            a, b = open(p('rot_ff.yuv'), 'rb').read(), open(p('rot_ours.yuv'), 'rb').read()
            print('rotate %dx%d: %d bytes, %s' % (rw, rh, len(a), 'equal' if a == b else 'DIFFERENT'))
            if a != b or len(a) != 2 * picture_size(rw, rh):
                failures.append('rotate %dx%d differs from hflip,vflip' % (rw, rh))

        # Deblocking on a coarsely coded picture, for a person to look at.
        run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'mandelbrot=size=704x576:rate=25', '-frames:v', '1',
             '-c:v', 'mpeg4', '-q:v', '31', p('coarse.avi')])
        ffmpeg_raw(['-i', p('coarse.avi')], None, w, h, p('coarse.yuv'))
        run([tool, 'deblock', '--size', '704x576', p('coarse.yuv'), p('deblocked.yuv')])
        if open(p('coarse.yuv'), 'rb').read() == open(p('deblocked.yuv'), 'rb').read():
            failures.append('deblock changed nothing on a coarsely coded picture')
        to_png(p('coarse.yuv'), w, h, os.path.join(outdir, 'deblock_before.png'))
        to_png(p('deblocked.yuv'), w, h, os.path.join(outdir, 'deblock_after.png'))
    for f in failures:
        print('FAIL', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
