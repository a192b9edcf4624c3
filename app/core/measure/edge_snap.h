#pragma once

#include <QImage>
#include <QPointF>

#include <optional>

namespace ivro {

// Where the picture's brightness changes most steeply on the segment from
// at − reach·direction to at + reach·direction (source pixels; `direction`
// need not be of unit length), to a fraction of a pixel. None when no change
// on it is strong enough to be an edge, or the picture is empty. Placing a
// line's end there makes repeated measurements of one object agree.
std::optional<QPointF> snapToEdge(const QImage& picture, QPointF at, QPointF direction, double reach);

} // namespace ivro
