#pragma once

// Small pieces the password setup screens share: the white cards they draw on,
// text that follows the chrome scale, and the eye button that reveals a password.

#include "features/chrome/chrome_glyphs.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace ivro::encrypted_wifi {

inline QColor cardTextColor() {
    return QColor(0x1b, 0x1b, 0x1f);
}
inline QColor errorColor() {
    return QColor(0xc6, 0x28, 0x28);
}
inline QColor linkColor() {
    return QColor(0x15, 0x65, 0xc0);
}

// One "*" per character: how a password shows until the user reveals it.
QString masked(const QString& password);

// A glyph of the glyph font as an icon of `pixels` square.
QIcon glyphIcon(ChromeGlyph glyph, const QColor& color, int pixels);

// A white rounded card with a column inside; the column is the card's layout.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    QVBoxLayout* column() const;
};

// A word-wrapped label in `color`; rich text only when `rich` is set, so a
// password shown in a plain label is never read as markup.
QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool rich = false);

// Fonts (and spacings) that follow the chrome scale of the owner's window:
// every registered widget gets its logical text size times the scale again
// whenever the window changes size.
class ScaledText : public QObject {
    Q_OBJECT
public:
    explicit ScaledText(QWidget* owner);
    void add(QWidget* widget, double logicalSize, int weight = 400);
    void apply();

private:
    struct Entry {
        QPointer<QWidget> widget;
        double size;
        int weight;
    };
    QWidget* _owner;
    std::vector<Entry> _entries;
};

// The eye toggle of a password: an open eye while the password is hidden, a
// crossed eye while it shows. Checked means revealed.
class RevealButton : public QToolButton {
    Q_OBJECT
public:
    explicit RevealButton(QWidget* parent = nullptr);
    bool isRevealed() const { return isChecked(); }

private:
    void _sync();
};

} // namespace ivro::encrypted_wifi
