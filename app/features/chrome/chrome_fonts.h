#pragma once

#include <QString>

namespace ivro {

// Registers the packaged typefaces (Varela Round and the glyph font) with Qt's
// font database. Safe to call more than once; only the first call registers.
// Without a QGuiApplication it does nothing and returns false. Returns true when
// both typefaces are available.
bool loadChromeFonts();

// Family names as the font database reports them after loadChromeFonts(); the
// expected names before (or when loading failed).
QString chromeTextFamily();
QString chromeGlyphFamily();

} // namespace ivro
