/*
 * Subscribes to a client's signals, keeping states and status texts as lists and the other three
 * signals as counts. Order holds within each list, but not between one signal and another.
 */
#pragma once

// Everything a motion-JPEG stream client publishes, in order.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace ivro::test {

// Works for a client type with a const state() and the five signals below; the state type is
// deduced without creating a client.
template <typename Client> struct StreamClientRecorder {
    using State = decltype(std::declval<const Client&>().state());

    QList<State> states;
    QStringList statuses;
    int frames = 0, rawFrames = 0, stats = 0;

    // Attach once, before the client starts, as earlier signals are not replayed. The lambdas hold
    // `this`, so the recorder must stay in place while the client can still emit.
    void attach(Client* client) {
        QObject::connect(client, &Client::stateChanged, client, [this](State s) { states << s; });
        QObject::connect(client, &Client::status, client, [this](const QString& t) { statuses << t; });
        QObject::connect(client, &Client::frame, client, [this] { ++frames; });
        QObject::connect(client, &Client::rawFrame, client, [this] { ++rawFrames; });
        QObject::connect(client, &Client::stats, client, [this] { ++stats; });
    }
    int statusesStartingWith(const QString& text) const {
        return int(std::count_if(statuses.begin(), statuses.end(),
                                 [&](const QString& s) { return s.startsWith(text); }));
    }
    bool sawStatusContaining(const QString& text) const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const QString& s) { return s.contains(text); });
    }
};

} // namespace ivro::test
