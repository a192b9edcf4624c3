/*
 * Shows facts about the program on a card over a dimmed window. AboutInfo turns its fields and the
 * component list into one rich-text page, and AboutPanel displays that page. toggleOver opens or
 * closes the panel, finding an open one among the window's children rather than through a stored
 * pointer. The panel covers its parent and follows its size through an event filter, with the
 * geometry worked out in _layout.
 */
#include "features/about/about_panel.h"

#include "features/chrome/chrome_square_button.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#ifndef IVRO_VERSION_TEXT
// Stands in when the build does not define the version; it must be a string literal, because
// QStringLiteral wraps it.
#define IVRO_VERSION_TEXT "0.0.0"
#endif

namespace ivro {

namespace {
constexpr int kCardWidth = 560;
constexpr int kMargin = 24;

// The page is rich text, so a folder name holding < or & would otherwise be read as markup.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}
} // namespace

QString AboutInfo::programVersion() {
    return QStringLiteral(IVRO_VERSION_TEXT);
}

std::vector<AboutInfo::Component> AboutInfo::components() {
    return {
        {QStringLiteral("Qt 6"), QStringLiteral("windows, pictures, network, camera and playback"),
         QStringLiteral("LGPL-3.0-only (or GPL-2.0-only / GPL-3.0-only)")},
        {QStringLiteral("QCoro"), QStringLiteral("asynchronous steps"), QStringLiteral("MIT")},
        {QStringLiteral("FFmpeg"), QStringLiteral("MP4 writing (libavcodec, libavformat, libavutil)"),
         QStringLiteral("GPL-2.0-or-later as built by Debian")},
        {QStringLiteral("x264"), QStringLiteral("H.264 video encoding"), QStringLiteral("GPL-2.0-or-later")},
        {QStringLiteral("libjpeg-turbo"), QStringLiteral("JPEG decoding and encoding"),
         QStringLiteral("IJG AND BSD-3-Clause AND Zlib")},
        {QStringLiteral("libyuv"), QStringLiteral("colour conversion for recordings"),
         QStringLiteral("BSD-3-Clause")},
        {QStringLiteral("Varela Round"), QStringLiteral("typeface"), QStringLiteral("OFL-1.1")},
        {QStringLiteral("Material Symbols"), QStringLiteral("glyph font"), QStringLiteral("OFL-1.1")},
    };
}

QString AboutInfo::html() const {
    QString out;
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the product name
    // stays as it is.
    out += QStringLiteral("<h2>%1</h2><p>Version %2</p>").arg(escaped(productName), escaped(version));
    out += QStringLiteral("<p>Photos and videos are kept in<br><b>%1</b></p>")
               .arg(capturesFolder.isEmpty() ? QStringLiteral("(no folder for them on this system)")
                                             : escaped(capturesFolder));
    out += QStringLiteral("<p>Settings are kept in<br><b>%1</b></p>")
               .arg(settingsFile.isEmpty() ? QStringLiteral("(not kept: this run only)")
                                           : escaped(settingsFile));
    // Without keys the heading is left out too, not just the table rows.
    if (!keys.empty()) {
        out += QStringLiteral("<h3>Keys</h3><table cellspacing=\"4\">");
        for (const Key& key : keys)
            out += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                       .arg(escaped(key.keys), escaped(key.action));
        out += QStringLiteral("</table>");
    }
    out += QStringLiteral("<h3>Licences</h3><p>%1 is free software under the GNU General Public License, "
                          "version 2 or (at your option) any later version (GPL-2.0-or-later). It comes with "
                          "no warranty.</p><table cellspacing=\"4\">")
               .arg(escaped(productName));
    for (const Component& c : components())
        out += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td>%3</td></tr>")
                   .arg(escaped(c.name), escaped(c.use), escaped(c.licence));
    out += QStringLiteral("</table><p>The full licence texts come with the program (LICENSE, and the "
                          "package's copyright file; each typeface keeps its own licence file).</p>");
    return out;
}

// The window must not be null: it becomes the parent, which owns the panel, and the event filter
// is installed on it.
AboutPanel::AboutPanel(const AboutInfo& info, QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("aboutPanel"));
    setAccessibleName(QStringLiteral("About ") + info.productName);
    setFocusPolicy(Qt::StrongFocus);

    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("aboutCard"));
    auto* layout = new QVBoxLayout(_card);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // The click arrives from a child of this panel, so the panel is deleted from the event loop,
    // after the button's handler has returned.
    auto* close = new ChromeSquareButton(
        ChromeGlyph::close, QStringLiteral("Close"), [this] { deleteLater(); }, _card);
    close->setObjectName(QStringLiteral("aboutClose"));
    close->setSide(40);
    layout->addWidget(close, 0, Qt::AlignRight);
    _label = new QLabel(info.html());
    _label->setObjectName(QStringLiteral("aboutText"));
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::RichText);
    // Lets the user select and copy the folder and file paths.
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _label->setFont(ChromeStyle::text(13));
    auto* scroll = new QScrollArea;
    // The label and the scroll area are created without a parent; setWidget and addWidget give
    // them their owners.
    scroll->setWidget(_label);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    // Qt does not resize a plain child along with its parent, so the panel watches the window's
    // resize events itself.
    window->installEventFilter(this);
    _layout();
    // A child added to a window that is already visible stays hidden until shown. Raising puts it
    // above its siblings, and the focus brings key presses to keyPressEvent.
    show();
    raise();
    setFocus();
}

void AboutPanel::toggleOver(QWidget* window, const AboutInfo& info) {
    if (AboutPanel* open = openOver(window)) {
        open->deleteLater();
        // Deletion waits for the event loop. Hiding at once makes openOver pass over this panel,
        // so another toggle in the same turn opens a new one.
        open->hide();
        return;
    }
    new AboutPanel(info, window);
}

AboutPanel* AboutPanel::openOver(const QWidget* window) {
    // Looks at direct children only, so a panel belonging to a widget deeper in the window does
    // not count.
    for (AboutPanel* panel : window->findChildren<AboutPanel*>(Qt::FindDirectChildrenOnly)) {
        // A closed panel can still be a child until its deferred deletion runs; being hidden tells
        // it apart.
        if (panel->isVisible())
            return panel;
    }
    return nullptr;
}

QString AboutPanel::text() const {
    return _label->text();
}

bool AboutPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        _layout();
    // The resize is only observed: the base class returns false, so the window still handles the
    // event.
    return QWidget::eventFilter(watched, event);
}

void AboutPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F1) {
        hide();
        deleteLater();
        return;
    }
    // Keys stop here: the page below is covered.
    event->accept();
}

// A parent paints before its children, so the white shape drawn at the card's geometry lies behind
// the text and the close button.
void AboutPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at alpha 110 of 255, about 43 percent, leaves the page below visible but dimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
    QPainterPath card;
    card.addRoundedRect(QRectF(_card->geometry()), 20, 20);
    painter.fillPath(card, Qt::white);
}

// _layout may itself resize the panel and lead back here; the second pass sets the same geometry,
// which changes nothing, so it ends.
void AboutPanel::resizeEvent(QResizeEvent*) {
    _layout();
}

void AboutPanel::_layout() {
    // The window's rect() starts at 0,0, which is what a child's geometry is measured from.
    if (auto* window = parentWidget())
        setGeometry(window->rect());
    // In an 800 by 600 window the card is 560 by 504 at 120,48. At 400 wide it shrinks to 352,
    // keeping 24 on each side. The lower bound of 0 keeps tiny windows from giving negative sizes.
    const int width = std::min(kCardWidth, std::max(this->width() - 2 * kMargin, 0));
    const int height = std::max(this->height() - 4 * kMargin, 0);
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

} // namespace ivro
