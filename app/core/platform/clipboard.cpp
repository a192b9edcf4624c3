/*
 * Writes text to QGuiApplication's clipboard, plain or marked secret, and clears it only on an
 * exact match.
 */
#include "core/platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ivro {

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void SystemClipboard::setSecretText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto* data = new QMimeData;
    data->setText(text);
    // Set beside the text in the same object, so pasting still works.
    data->setData(QString::fromLatin1(secretHintType), QByteArray(secretHintValue));
    clipboard->setMimeData(data); // the clipboard owns it
}

void SystemClipboard::clearIfHolds(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An image on the clipboard also reads as empty text, so an empty `text` would match and wipe
    // it.
    if (clipboard && !text.isEmpty() && clipboard->text() == text)
        clipboard->clear();
}

} // namespace ivro
