#pragma once

// Camera-like test pictures for the media benchmarks, generated (never
// downloaded): smooth colour fields like lit surfaces, sensor noise, and sharp
// edges and text like a scene's detail, so they compress the way camera frames do
// (about 100–200 KB at 1280×720, quality 85, 4:2:0).

#include "core/media/turbo_jpeg.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace ivro::bench {

inline QImage cameraLikeImage(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const double phase = random.bounded(6.28);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double fy = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            const double light = 0.55 + 0.35 * std::sin(3.1 * fx + phase) * std::cos(2.3 * fy - phase);
            const int r = int(255 * light * (0.8 + 0.2 * fx));
            const int g = int(255 * light * (0.7 + 0.3 * fy));
            const int b = int(255 * light * (0.6 + 0.2 * std::sin(5 * fx * fy + phase)));
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 24; ++i) {
        const QColor c =
            QColor::fromHsv(random.bounded(360), 80 + random.bounded(150), 60 + random.bounded(180));
        const QRect r(random.bounded(width), random.bounded(height), 20 + random.bounded(width / 4),
                      20 + random.bounded(height / 4));
        if (i % 3 == 0)
            painter.setBrush(c), painter.setPen(Qt::NoPen), painter.drawEllipse(r);
        else
            painter.setPen(QPen(c, 1 + random.bounded(4))), painter.setBrush(Qt::NoBrush),
                painter.drawRect(r);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(10, height / 30));
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int i = 0; i < 12; ++i)
        painter.drawText(random.bounded(width - 200), 20 + random.bounded(height - 20),
                         QStringLiteral("Ivro sample %1 · 0.%2 mm").arg(seed).arg(random.bounded(1000)));
    painter.end();
    // Sensor noise.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(13)) - 6;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

inline QByteArray cameraLikeJpeg(int width, int height, quint32 seed, int quality = 85) {
    const QImage rgba = cameraLikeImage(width, height, seed).convertToFormat(QImage::Format_RGBA8888);
    return turbo::encode(rgba.constBits(), width, int(rgba.bytesPerLine()), height, turbo::PixelFormat::Rgba,
                         {quality, turbo::Subsampling::S420, false});
}

// One measurement: wall time and the CPU time of the whole process (all threads),
// both in milliseconds. On a shared machine the wall time of work handed to another
// thread depends on the scheduler; the CPU time says what the work cost.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median wall and CPU time of `runs` calls of fn.
template <typename Fn> Cost medianCost(int runs, Fn&& fn) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuMs();
        fn();
        cpu.push_back(processCpuMs() - cpuStart);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return {median(wall), median(cpu)};
}

// Ratios of a candidate to a peer measured round by round, so that load from
// elsewhere hits both alike; the figures printed are medians over the rounds.
struct Comparison {
    std::vector<double> wall, cpu, wallRatio, cpuRatio;
    void add(Cost ours, Cost peer) {
        wall.push_back(ours.wall);
        cpu.push_back(ours.cpu);
        wallRatio.push_back(ours.wall / peer.wall);
        cpuRatio.push_back(ours.cpu / peer.cpu);
    }
};

inline double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

} // namespace ivro::bench
