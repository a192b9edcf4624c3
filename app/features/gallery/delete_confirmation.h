#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;

namespace ivro {

class ChromeActionButton;

// The question whether to delete a file, drawn in the program's own look over
// the whole of its parent (a dark wash, a chip-coloured panel, chrome buttons),
// not as a separate window. Enter deletes, Esc cancels; while it shows, the
// keyboard stays inside it. Object names: deleteDialog; buttons cancelDelete,
// confirmDelete.
class DeleteConfirmation : public QWidget {
    Q_OBJECT
public:
    DeleteConfirmation(const QString& name, QWidget* parent);

    QString informativeText() const { return _name; }
    bool confirmed() const { return _confirmed; }

signals:
    void answered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _answer(bool confirmed);
    void _place();
    QRect _panelRect() const;

    QString _name;
    QLabel* _title;
    QLabel* _file;
    ChromeActionButton* _cancel;
    ChromeActionButton* _confirm;
    bool _confirmed = false;
    bool _done = false;
};

// Asks whether to delete the file called `name`; true only for "Delete". The
// question belongs to `parent`, so it goes if the page goes first, and that
// answers false.
QCoro::Task<bool> confirmDelete(QWidget* parent, QString name);

} // namespace ivro
