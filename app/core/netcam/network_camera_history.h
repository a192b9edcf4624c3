#pragma once

#include <QString>
#include <QStringList>

namespace ivro {

// The network camera addresses the user connected to, newest first, as they are
// remembered: with the user name, never with a password. Kept in the program's
// settings under "networkCameras/recent"; `settingsFile` names another file
// (tests). UI thread.
class NetworkCameraHistory {
public:
    static constexpr int kMaxAddresses = 8;

    explicit NetworkCameraHistory(QString settingsFile = {});

    QStringList recent() const;
    // Puts `address` first, drops a copy of it further down and the oldest past the limit.
    void remember(const QString& address);

private:
    QString _settingsFile;
};

} // namespace ivro
