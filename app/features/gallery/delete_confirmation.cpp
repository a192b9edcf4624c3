/*
 * Puts a yes-or-no question over a parent widget and hands the answer to a coroutine.
 * confirmDelete creates and shows the box, then waits; a button or key ends in _answer, which
 * records the choice, hides the box and emits answered, and the coroutine reads the choice and
 * schedules the box for deletion. Size changes of the parent or the chrome scale lead to _place,
 * which sets fonts, texts and child positions. _place and paintEvent both take the panel from
 * _panelRect, so the painted panel and the widgets on it agree.
 */
#include "features/gallery/delete_confirmation.h"

#include "core/support/await_signal.h"
#include "features/chrome/chrome_accessibility.h"
#include "features/chrome/chrome_action_button.h"
#include "features/chrome/chrome_scale_watcher.h"
#include "features/chrome/chrome_style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace ivro {

namespace {
const QString question = QStringLiteral("Delete this file?");
constexpr double panelWidth = 420;
constexpr double panelPadding = 24;
constexpr double panelRadius = 20;
constexpr double gap = 12;
} // namespace

DeleteConfirmation::DeleteConfirmation(const QString& name, QWidget* parent) : QWidget(parent), _name(name) {
    setObjectName(QStringLiteral("deleteDialog"));
    setChromeAccessibleRole(this, QAccessible::Dialog);
    setWindowTitle(question);
    setAccessibleName(question);
    setAccessibleDescription(name);
    setFocusPolicy(Qt::StrongFocus);

    _title = new QLabel(question, this);
    _title->setObjectName(QStringLiteral("deleteQuestion"));
    _title->setAlignment(Qt::AlignCenter);
    _file = new QLabel(this);
    _file->setObjectName(QStringLiteral("deleteFileName"));
    _file->setAlignment(Qt::AlignCenter);
    _file->setAccessibleName(name);
    for (QLabel* label : {_title, _file})
        label->setStyleSheet(QStringLiteral("background: transparent;"));

    _cancel = new ChromeActionButton(
        QStringLiteral("Cancel"), [this] { _answer(false); }, false, this);
    _cancel->setObjectName(QStringLiteral("cancelDelete"));
    _confirm = new ChromeActionButton(
        QStringLiteral("Delete"), [this] { _answer(true); }, false, this);
    _confirm->setObjectName(QStringLiteral("confirmDelete"));
    setTabOrder(_cancel, _confirm);

    new ChromeScaleWatcher(this, [this] { _place(); });
    // The box is no part of a layout, so it follows the parent's size through this filter. The
    // parent must therefore not be null.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    // A hidden widget gets its resize event only when it is shown, so the first placing is done
    // here by hand.
    _place();
}

bool DeleteConfirmation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

QRect DeleteConfirmation::_panelRect() const {
    const double s = ChromeStyle::scaleOf(this);
    // At scale 1 the panel is 420 wide, or the box's width less 12 on each side if that is
    // smaller: a box 400 wide gives min(420, 376) = 376. The floor of 1 keeps the width positive
    // in a tiny parent.
    const int width = std::min(qRound(panelWidth * s), std::max(1, this->width() - qRound(2 * gap * s)));
    const int padding = qRound(panelPadding * s);
    const int buttons = std::max(_cancel->sizeHint().height(), _confirm->sizeHint().height());
    // Must add up to what _place steps through: at scale 1 that is 24 above and below, two gaps of
    // 12, so 72, plus the title, the file name and the taller button.
    const int height = 2 * padding + _title->sizeHint().height() + _file->sizeHint().height() + buttons +
                       2 * qRound(gap * s);
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void DeleteConfirmation::_place() {
    const double s = ChromeStyle::scaleOf(this);
    // Fonts come before any measuring: the size hints behind _panelRect and the cutting of the
    // name both depend on them.
    QFont titleFont = ChromeStyle::text(17 * s, 600);
    _title->setFont(titleFont);
    _file->setFont(ChromeStyle::text(14 * s));
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    _title->setPalette(palette);
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 180));
    _file->setPalette(palette);

    // The panel's width does not depend on the name, so it can be taken before the name is cut to
    // fit. At scale 1 a panel of 420 leaves 420 - 48 = 372 for the text.
    const QRect panel = _panelRect();
    const int padding = qRound(panelPadding * s);
    const int inner = panel.width() - 2 * padding;
    // A long name is cut in the middle, where it differs least from its neighbours.
    _file->setText(_file->fontMetrics().elidedText(_name, Qt::ElideMiddle, inner));
    int y = panel.top() + padding;
    _title->setGeometry(panel.left() + padding, y, inner, _title->sizeHint().height());
    y += _title->height() + qRound(gap * s);
    _file->setGeometry(panel.left() + padding, y, inner, _file->sizeHint().height());
    y += _file->height() + qRound(gap * s);
    const QSize cancel = _cancel->sizeHint();
    const QSize confirm = _confirm->sizeHint();
    // The two buttons and the gap are centred as one group, each at its own preferred size, so
    // unequal widths do not shift the group off the middle.
    const int buttonsWidth = cancel.width() + qRound(gap * s) + confirm.width();
    const int x = panel.left() + (panel.width() - buttonsWidth) / 2;
    _cancel->setGeometry(QRect(QPoint(x, y), cancel));
    _confirm->setGeometry(QRect(QPoint(x + cancel.width() + qRound(gap * s), y), confirm));
    update();
}

void DeleteConfirmation::resizeEvent(QResizeEvent*) {
    _place();
}

void DeleteConfirmation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 115));
    const double r = panelRadius * ChromeStyle::scaleOf(this);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(_panelRect()), r, r);
    // The chip colour is a tint; on the window's own colour it reads as solid.
    painter.fillPath(panel, ChromeStyle::appBackground());
    painter.fillPath(panel, ChromeStyle::chipColor());
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
    painter.drawPath(panel);
}

void DeleteConfirmation::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter answers the question; on Cancel it is that button's own press.
        if (_cancel->hasFocus())
            _answer(false);
        else
            _answer(true);
        return;
    case Qt::Key_Escape:
        _answer(false);
        return;
    default:
        // The page below is covered: its keys (arrows, copy) must not reach it.
        event->accept();
    }
}

bool DeleteConfirmation::focusNextPrevChild(bool next) {
    // Tab goes between the two buttons only: the page below is covered.
    QWidget* target = (focusWidget() == _cancel) == next ? static_cast<QWidget*>(_confirm) : _cancel;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DeleteConfirmation::_answer(bool confirmed) {
    // Only the first answer counts; a second press or key cannot change _confirmed or emit
    // answered again.
    if (_done)
        return;
    _done = true;
    _confirmed = confirmed;
    hide();
    emit answered();
}

QCoro::Task<bool> confirmDelete(QWidget* parent, QString name) {
    // The parent owns the box and may delete it during the wait, so it is held through a QPointer
    // that then turns null.
    QPointer<DeleteConfirmation> box = new DeleteConfirmation(name, parent);
    // The answer (or the question going with its page) is taken from the event
    // loop through a timer of this frame, not inside the question's own signals.
    QTimer answered;
    answered.setSingleShot(true);
    // The timer is also the connection's context: once this frame ends and the timer is gone,
    // neither signal can reach the captured reference. If both signals come before the timeout,
    // the second merely restarts the single shot.
    QObject::connect(box.data(), &DeleteConfirmation::answered, &answered,
                     [&answered] { answered.start(0); });
    QObject::connect(box.data(), &QObject::destroyed, &answered, [&answered] { answered.start(0); });
    box->raise();
    box->show();
    box->setFocus(Qt::OtherFocusReason);
    co_await awaitSignal(&answered, &QTimer::timeout);
    // A box that went with its parent counts as a refusal, so nothing is confirmed without a live
    // box saying so.
    const bool confirmed = box && box->confirmed();
    if (box)
        box->deleteLater();
    co_return confirmed;
}

} // namespace ivro
