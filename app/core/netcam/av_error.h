#pragma once

#include <QString>

namespace ivro {

// FFmpeg's text for an error code, e.g. "Connection refused".
QString avErrorText(int code);

} // namespace ivro
