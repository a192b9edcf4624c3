#include "features/gallery/delete_confirmation.h"

#include "core/support/await_signal.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ivro {

QCoro::Task<bool> confirmDelete(QWidget* parent, QString name) {
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteDialog"));
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(QStringLiteral("Delete this file?"));
    box->setText(QStringLiteral("Delete this file?"));
    box->setInformativeText(name);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The answer (or the dialog going with its page) is taken from the event
    // loop through a timer of this frame, not inside the dialog's own signals.
    QTimer answered;
    answered.setSingleShot(true);
    QObject::connect(box.data(), &QDialog::finished, &answered, [&answered] { answered.start(0); });
    QObject::connect(box.data(), &QObject::destroyed, &answered, [&answered] { answered.start(0); });
    box->open();
    co_await awaitSignal(&answered, &QTimer::timeout);
    const bool confirmed = box && box->clickedButton() == confirm;
    if (box)
        box->deleteLater();
    co_return confirmed;
}

} // namespace ivro
