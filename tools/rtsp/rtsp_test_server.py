#!/usr/bin/python3
"""An RTSP server of GStreamer's own (gst-rtsp-server) sending a test picture.

    tools/rtsp/rtsp_test_server.py [--port 8554] [--path /test] [--size 1280x720]
                                   [--fps 30] [--codec h264|h265|mjpeg] [--keyint 30]
                                   [--user NAME --password PASSWORD]
                                   [--pattern ball|smpte|…] [--scroll PIXELS]
                                   [--file VIDEO.mp4] [--stamp]

Listens on 127.0.0.1 only. Prints "ready rtsp://127.0.0.1:PORT/PATH" once it
listens, then serves until killed. Each client gets the same stream, so two
clients see the same bytes. With --file, the H.264 of that MP4 is sent as it is
(no encoding: the bytes a recording of the stream should hold), each client
from the file's start, and the stream ends with the file. With --stamp, each
frame carries the wall-clock time it was made, in milliseconds, as a band of
black and white cells across its top (see tools/rtsp/stamp_latency.py, which
reads it back off a screen).
"""
import argparse
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

# The stamp: STAMP_BITS cells across the frame's width, in two rows (the bits,
# then the same bits inverted, so a half-drawn frame reads as no stamp), over
# the top quarter of the picture.
STAMP_BITS = 24
BLACK, WHITE = 16, 235


def stamped_frames(width, height, fps):
    """Gives GRAY8 frames, each made when it is due, with the time it was made."""
    band = height // 8
    cell = width // STAMP_BITS
    # Below the stamp, stripes that move: every frame changes, as a camera's do.
    stripes = bytes((x * 4) % 200 + 28 for x in range(width * 2))
    rest_rows = height - 2 * band
    start = time.monotonic()
    n = 0
    while True:
        due = start + n / fps
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        ms = int(time.time() * 1000) % (1 << STAMP_BITS)
        bits = [(ms >> (STAMP_BITS - 1 - i)) & 1 for i in range(STAMP_BITS)]
        row = b"".join(bytes([WHITE if b else BLACK]) * cell for b in bits).ljust(width, bytes([BLACK]))
        inverted = b"".join(bytes([BLACK if b else WHITE]) * cell for b in bits).ljust(width, bytes([BLACK]))
        shift = (n * 8) % width
        line = stripes[shift:shift + width]
        yield row * band + inverted * band + line * rest_rows
        n += 1

ENCODERS = {
    "h264": "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={keyint} bitrate=4000 "
            "! video/x-h264,profile=main ! rtph264pay name=pay0 pt=96 config-interval=1",
    "h265": "x265enc tune=zerolatency speed-preset=ultrafast key-int-max={keyint} "
            "! rtph265pay name=pay0 pt=96 config-interval=1",
    "mjpeg": "jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8554)
    parser.add_argument("--path", default="/test")
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--codec", choices=sorted(ENCODERS), default="h264")
    parser.add_argument("--keyint", type=int, default=30)
    parser.add_argument("--pattern", default="ball")
    # Pixels per frame the picture moves sideways: a busier stream to decode.
    parser.add_argument("--scroll", type=int, default=0)
    parser.add_argument("--file")
    parser.add_argument("--stamp", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    if args.stamp:
        factory.set_launch(
            f"( appsrc name=stamped is-live=true format=time do-timestamp=true "
            f"caps=video/x-raw,format=GRAY8,width={width},height={height},framerate={args.fps}/1 "
            f"! videoconvert ! video/x-raw,format=I420 ! {ENCODERS[args.codec].format(keyint=args.keyint)} )")
        factory.set_shared(True)

        def configure(_factory, media):
            source = media.get_element().get_child_by_name("stamped")
            frames = stamped_frames(width, height, args.fps)

            def need_data(appsrc, _length):
                appsrc.emit("push-buffer", Gst.Buffer.new_wrapped(next(frames)))

            source.connect("need-data", need_data)

        factory.connect("media-configure", configure)
    elif args.file:
        factory.set_launch(
            f"( filesrc location=\"{args.file}\" ! qtdemux ! h264parse "
            "! rtph264pay name=pay0 pt=96 config-interval=-1 )")
        factory.set_shared(False)
    else:
        factory.set_launch(
            f"( videotestsrc is-live=true pattern={args.pattern} horizontal-speed={args.scroll} "
            f"! video/x-raw,width={width},height={height},framerate={args.fps}/1,format=I420 "
            f"! {ENCODERS[args.codec].format(keyint=args.keyint)} )")
        factory.set_shared(True)
    if args.user:
        # Basic authentication: only this user may play the stream.
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", args.user)
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password or ""), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role(args.user, "media.factory.access", True)
        permissions.add_permission_for_role(args.user, "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory(args.path, factory)
    if server.attach(None) == 0:
        print("cannot listen", file=sys.stderr)
        return 1
    print(f"ready rtsp://127.0.0.1:{args.port}{args.path}", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
