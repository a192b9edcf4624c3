#!/usr/bin/python3
"""Reads the time stamps rtsp_test_server.py --stamp burns into its frames off
grabbed screen frames, and says how late each stamp reached the screen.

    ffmpeg -f x11grab -framerate 60 -video_size WxH -i :N+0,0 -f rawvideo -pix_fmt gray - \\
        | tools/rtsp/stamp_latency.py WxH SECONDS

The grabbed area must show the whole stream picture, scaled to fill it. Each
stamp is counted once, when it is first seen; a grabbed frame whose two rows do
not agree (a picture drawn half) counts for nothing. Prints
"median_ms M p90_ms P samples N".
"""
import sys
import time

STAMP_BITS = 24


def main():
    width, height = (int(v) for v in sys.argv[1].split("x"))
    seconds = float(sys.argv[2])
    size = width * height
    cell = width / STAMP_BITS
    band = height // 8
    row_a = (band // 2) * width
    row_b = (band + band // 2) * width
    centers = [int(cell * i + cell / 2) for i in range(STAMP_BITS)]
    seen = set()
    late = []
    stream = sys.stdin.buffer
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        frame = stream.read(size)
        if len(frame) < size:
            break
        now = int(time.time() * 1000) % (1 << STAMP_BITS)
        a = [frame[row_a + x] > 125 for x in centers]
        b = [frame[row_b + x] > 125 for x in centers]
        if any(x == y for x, y in zip(a, b)):
            continue
        stamp = 0
        for bit in a:
            stamp = (stamp << 1) | int(bit)
        if stamp in seen:
            continue
        seen.add(stamp)
        delay = (now - stamp) % (1 << STAMP_BITS)
        # A stamp from before the start, or a misread, is no sample.
        if delay < 5000:
            late.append(delay)
    late.sort()
    if not late:
        print("median_ms nan p90_ms nan samples 0")
        return 1
    print(f"median_ms {late[len(late) // 2]} p90_ms {late[int(len(late) * 0.9)]} samples {len(late)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
