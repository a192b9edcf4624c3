#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace ivro {

// Asks whether to delete the file called `name`; true only for "Delete". The
// dialog (object name deleteDialog; buttons cancelDelete, confirmDelete) belongs
// to `parent`, so it goes if the page goes first, and that answers false.
QCoro::Task<bool> confirmDelete(QWidget* parent, QString name);

} // namespace ivro
