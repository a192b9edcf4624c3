/*
 * Puts text on the system clipboard, doing nothing when Qt returns no clipboard.
 */
#include "core/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ivro {

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace ivro
