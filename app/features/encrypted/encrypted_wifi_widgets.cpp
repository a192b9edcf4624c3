/*
 * Supplies the shared parts of the password screens: masked text, glyph icons, a card frame,
 * styled labels, scaled fonts and a reveal toggle. ScaledText keeps the logical size and weight of
 * its registered widgets, and a scale watcher on the owner calls apply to work their fonts out
 * again. RevealButton derives its icon and tooltip from Qt's checked flag, so it holds no second
 * state that could disagree.
 */
#include "features/encrypted/encrypted_wifi_widgets.h"

#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace ivro::encrypted_wifi {

QString masked(const QString& password) {
    return QString(password.size(), QLatin1Char('*'));
}

QIcon glyphIcon(ChromeGlyph glyph, const QColor& color, int pixels) {
    // Drawn at twice the size with a pixel ratio of 2: for 22 the pixmap is 44 by 44, while the
    // painter still works in a 22 by 22 square.
    QPixmap pixmap(pixels * 2, pixels * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    ChromeGlyphs::paint(painter, glyph, QRectF(0, 0, pixels, pixels), pixels, color);
    painter.end();
    return QIcon(pixmap);
}

Card::Card(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("encryptedWifiCard"));
    // The name keeps the rule off the labels and buttons inside.
    setStyleSheet(QStringLiteral("QFrame#encryptedWifiCard { background: white; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
}

QVBoxLayout* Card::column() const {
    // The cast relies on the constructor's layout staying in place; swapping it for another kind
    // would break this.
    return static_cast<QVBoxLayout*>(layout());
}

QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool rich) {
    auto* label = new QLabel(parent);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    // HexArgb keeps the alpha: errorColor becomes #ffc62828, which style sheets read with the
    // alpha first.
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

ScaledText::ScaledText(QWidget* owner) : QObject(owner), _owner(owner) {
    new ChromeScaleWatcher(owner, [this] { apply(); });
}

void ScaledText::add(QWidget* widget, double logicalSize, int weight) {
    _entries.push_back({widget, logicalSize, weight});
    widget->setFont(ChromeStyle::text(logicalSize * ChromeStyle::scaleOf(_owner), weight));
}

void ScaledText::apply() {
    const double s = ChromeStyle::scaleOf(_owner);
    for (const Entry& entry : _entries) {
        // A widget deleted since add() leaves a null pointer in its entry, which is skipped.
        if (entry.widget)
            entry.widget->setFont(ChromeStyle::text(entry.size * s, entry.weight));
    }
}

RevealButton::RevealButton(QWidget* parent) : QToolButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setIconSize(QSize(22, 22));
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Read as a toggle: the name stays, its checked state says whether it shows.
    setAccessibleName(QStringLiteral("Show password"));
    connect(this, &QToolButton::toggled, this, [this] { _sync(); });
    // toggled fires only on a change, so the first icon and tooltip are set here.
    _sync();
}

void RevealButton::_sync() {
    const bool revealed = isChecked();
    setIcon(glyphIcon(revealed ? ChromeGlyph::visibilityOff : ChromeGlyph::visibility, cardTextColor(), 22));
    setToolTip(revealed ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
}

} // namespace ivro::encrypted_wifi
