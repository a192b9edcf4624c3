/*
 * Turns an FFmpeg error code into readable text through av_strerror and a stack buffer.
 */
#include "core/netcam/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace ivro {

QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace ivro
