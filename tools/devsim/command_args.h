#pragma once

#include "frame_ticker.h"
#include "sim_device.h"

#include <QStringList>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

namespace ivro::devsim {

// The single argument of a control command as seconds (fractions allowed),
// above 0 and at most an hour.
inline std::optional<std::chrono::milliseconds> secondsArgument(const QStringList& args) {
    bool ok = false;
    const double seconds = args.size() == 1 ? args[0].toDouble(&ok) : 0;
    if (!ok || !(seconds > 0) || seconds > 3600)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The single argument of a control command as a whole number within [min, max].
inline std::optional<qint64> countArgument(const QStringList& args, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = args.size() == 1 ? args[0].toLongLong(&ok) : 0;
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// One control command's verb and arguments, checked the same way by every device:
// the command runs only with the arguments it takes, else the reply says why.
struct CommandCall {
    const QString& verb;
    const QStringList& args;

    template <typename Action> CommandReply noArguments(Action action) const {
        if (!args.isEmpty())
            return CommandReply::failure(verb + " takes no argument");
        action();
        return CommandReply::success();
    }
    template <typename Action> CommandReply withSeconds(Action action) const {
        const auto duration = secondsArgument(args);
        if (!duration)
            return CommandReply::failure(verb + " needs a number of seconds (above 0, at most 3600)");
        action(*duration);
        return CommandReply::success();
    }
    template <typename Action> CommandReply withCount(qint64 min, qint64 max, Action action) const {
        const auto count = countArgument(args, min, max);
        if (!count)
            return CommandReply::failure(
                QStringLiteral("%1 needs a number from %2 to %3").arg(verb).arg(min).arg(max));
        action(*count);
        return CommandReply::success();
    }
};

// "rate FPS": every streaming device takes a new frame rate the same way.
inline CommandReply rateCommand(const QStringList& args, const std::function<void(double)>& setRate) {
    bool ok = false;
    const double fps = args.size() == 1 ? args[0].toDouble(&ok) : 0;
    if (!ok || !(fps > 0) || fps > FrameTicker::maxRate)
        return CommandReply::failure(
            QStringLiteral("rate needs frames per second (above 0, at most %1)").arg(FrameTicker::maxRate));
    setRate(fps);
    return CommandReply::success();
}

} // namespace ivro::devsim
