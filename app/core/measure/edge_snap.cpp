#include "core/measure/edge_snap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ivro {

namespace {

// Brightness steps smaller than this per pixel are noise and JPEG ringing.
constexpr double kMinEdgeStrength = 12.0;
constexpr double kStep = 0.25;

// Bilinear brightness at a point of pixel centres (x + 0.5, y + 0.5).
double brightnessAt(const QImage& picture, double x, double y) {
    const double fx = std::clamp(x - 0.5, 0.0, picture.width() - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, picture.height() - 1.0);
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, picture.width() - 1), y1 = std::min(y0 + 1, picture.height() - 1);
    const double ax = fx - x0, ay = fy - y0;
    const auto grey = [&](int px, int py) { return double(qGray(picture.pixel(px, py))); };
    return (grey(x0, y0) * (1 - ax) + grey(x1, y0) * ax) * (1 - ay) +
           (grey(x0, y1) * (1 - ax) + grey(x1, y1) * ax) * ay;
}

} // namespace

std::optional<QPointF> snapToEdge(const QImage& picture, QPointF at, QPointF direction, double reach) {
    const double length = std::hypot(direction.x(), direction.y());
    if (picture.isNull() || length <= 0 || !(reach > 0) || !std::isfinite(reach))
        return std::nullopt;
    const QPointF unit = direction / length;
    const int steps = std::min(4000, int(std::ceil(reach / kStep)));
    // Brightness change per pixel at each sample, centred differences half a pixel apart.
    std::vector<double> strength;
    strength.reserve(size_t(2 * steps + 1));
    for (int i = -steps; i <= steps; ++i) {
        const QPointF p = at + unit * (i * kStep);
        const QPointF ahead = p + unit * 0.5, behind = p - unit * 0.5;
        strength.push_back(std::abs(brightnessAt(picture, ahead.x(), ahead.y()) -
                                    brightnessAt(picture, behind.x(), behind.y())));
    }
    const double strongest = *std::max_element(strength.begin(), strength.end());
    if (strongest < kMinEdgeStrength)
        return std::nullopt;
    // Of edges nearly as strong as the strongest (a scale's ticks are all
    // alike), the one nearest the pointer; then the middle of its plateau, and
    // a parabola through the peak and its neighbours places it between samples.
    size_t first = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < strength.size(); ++i) {
        const bool peak = (i == 0 || strength[i] >= strength[i - 1]) &&
                          (i + 1 == strength.size() || strength[i] >= strength[i + 1]);
        const double distance = std::abs(double(i) - steps);
        if (peak && strength[i] >= 0.8 * strongest && distance < nearest) {
            nearest = distance;
            first = i;
        }
    }
    while (first > 0 && strength[first - 1] >= strength[first] - 1e-9)
        --first;
    size_t last = first;
    while (last + 1 < strength.size() && strength[last + 1] >= strength[first] - 1e-9)
        ++last;
    const size_t peak = (first + last) / 2;
    double offset = 0;
    if (first == last && peak > 0 && peak + 1 < strength.size()) {
        const double l = strength[peak - 1], c = strength[peak], r = strength[peak + 1];
        const double denominator = l - 2 * c + r;
        if (std::abs(denominator) > 1e-9)
            offset = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    }
    const double t = (double(peak) - steps + offset) * kStep;
    return at + unit * t;
}

} // namespace ivro
