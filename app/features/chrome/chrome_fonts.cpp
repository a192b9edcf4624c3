/*
 * Registers the two packaged typefaces once and remembers the family names for text and glyphs.
 * The state is a single static record that starts with the expected names, so both getters return
 * a usable family name before loading and after a failure.
 */
#include "features/chrome/chrome_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace ivro {

namespace {
struct LoadedFonts {
    bool attempted = false;
    bool ok = false;
    QString text = QStringLiteral("Varela Round");
    QString glyph = QStringLiteral("Material Symbols Outlined");
};

LoadedFonts& loaded() {
    static LoadedFonts fonts;
    return fonts;
}

// Returns the first family the file registers, or an empty text.
QString registerFont(const QString& resource) {
    const int id = QFontDatabase::addApplicationFont(resource);
    if (id < 0) {
        qWarning("chrome: could not load the typeface %s", qPrintable(resource));
        return {};
    }
    // A file can register several families; only the first is used.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}
} // namespace

bool loadChromeFonts() {
    LoadedFonts& fonts = loaded();
    // A failed attempt is remembered as well, so later calls return false without trying again.
    if (fonts.attempted)
        return fonts.ok;
    // The font database needs the GUI application; a guiless test has no fonts.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Set only after the application check, so a call made too early does not use up the one
    // attempt.
    fonts.attempted = true;
    const QString text = registerFont(QStringLiteral(":/assets/fonts/VarelaRound-Regular.ttf"));
    const QString glyph = registerFont(QStringLiteral(":/assets/fonts/MaterialSymbolsOutlined-Light.ttf"));
    // Each name is replaced on its own: if one file fails, the other family still takes effect,
    // though the result is false.
    if (!text.isEmpty())
        fonts.text = text;
    if (!glyph.isEmpty())
        fonts.glyph = glyph;
    fonts.ok = !text.isEmpty() && !glyph.isEmpty();
    return fonts.ok;
}

QString chromeTextFamily() {
    return loaded().text;
}

QString chromeGlyphFamily() {
    return loaded().glyph;
}

} // namespace ivro
