#pragma once

#include <QString>

namespace ivro {

// The system clipboard, written only on the user's own press. Tests hand in a
// fake so nothing leaves the test process.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// QGuiApplication's clipboard.
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
};

} // namespace ivro
