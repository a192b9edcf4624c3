#pragma once

#include <QString>

namespace ivro {

// The system clipboard, written only on the user's own press. Tests hand in a
// fake so nothing leaves the test process.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    // A secret (a password): marked so that clipboard managers do not keep it
    // in their history. Without its own way, a clipboard takes it as text.
    virtual void setSecretText(const QString& text) { setText(text); }
    // Empties the clipboard if it still holds `text` (and leaves whatever the
    // user copied since alone).
    virtual void clearIfHolds(const QString& text) { (void)text; }
};

// QGuiApplication's clipboard.
class SystemClipboard : public Clipboard {
public:
    // The MIME type and value clipboard managers read as "do not keep this".
    static constexpr char secretHintType[] = "x-kde-passwordManagerHint";
    static constexpr char secretHintValue[] = "secret";

    void setText(const QString& text) override;
    void setSecretText(const QString& text) override;
    void clearIfHolds(const QString& text) override;
};

} // namespace ivro
