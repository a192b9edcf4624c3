#!/usr/bin/python3
"""An RTSP server of GStreamer's own (gst-rtsp-server) sending a test picture.

    tools/rtsp/rtsp_test_server.py [--port 8554] [--path /test] [--size 1280x720]
                                   [--fps 30] [--codec h264|h265|mjpeg] [--keyint 30]
                                   [--user NAME --password PASSWORD]
                                   [--pattern ball|smpte|…] [--scroll PIXELS]
                                   [--file VIDEO.mp4]

Listens on 127.0.0.1 only. Prints "ready rtsp://127.0.0.1:PORT/PATH" once it
listens, then serves until killed. Each client gets the same stream, so two
clients see the same bytes. With --file, the H.264 of that MP4 is sent as it is
(no encoding: the bytes a recording of the stream should hold), each client
from the file's start, and the stream ends with the file.
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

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
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    if args.file:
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
