#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <QCoro/QCoroTask>

#include <memory>

namespace ivro {

class FrameBufferPool;

// A planar 4:2:0 frame of width × height: the Y plane (width × height), then Cb
// and Cr (each ⌈width/2⌉ × ⌈height/2⌉), rows top to bottom, no padding, in the
// range video uses (BT.601, Y 16–235, chroma 16–240) — what the RGBA path's
// conversion makes, so both give the same file.
qsizetype i420FrameSize(int width, int height);

// Decodes a JPEG into an I420 frame of exactly width × height at `out`
// (i420FrameSize bytes). The decoder works in the JPEG's own YUV and scales while
// it decodes, to the smallest eighth step that still covers the frame; a filtered
// scale makes up the rest, so a 1080p frame recorded at 720p is never decoded
// to full-size RGB. A picture with an EXIF orientation takes the RGBA path
// (jpegToRgba), which turns it. Any thread; throws IvroError for bytes that do
// not decode and for sizes beyond the decoder's limit.
void jpegToI420(QByteArrayView jpeg, int width, int height, uchar* out);

// As above, into a buffer from `pool` (or a new one without a pool).
QByteArray jpegToI420(const QByteArray& jpeg, int width, int height, FrameBufferPool* pool);

// jpegToI420 as a job on the thread pool; the frame (or the failure) comes back on
// the awaiting thread.
QCoro::Task<QByteArray> decodeJpegToI420Background(QByteArray jpeg, int width, int height,
                                                   std::shared_ptr<FrameBufferPool> pool);

} // namespace ivro
