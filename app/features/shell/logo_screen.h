#pragma once

#include "features/shell/app_context.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace ivro {

// The splash: the maker's logo for `duration` (or until clicked), then the shell
// replaces it exactly once.
class LogoScreen : public QWidget {
    Q_OBJECT
public:
    explicit LogoScreen(AppContextPtr app, std::chrono::milliseconds duration = std::chrono::seconds(3),
                        QWidget* parent = nullptr);

    std::chrono::milliseconds duration() const { return _duration; }
    bool advanced() const { return _advanced; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _advance();

    AppContextPtr _app;
    std::chrono::milliseconds _duration;
    QPointer<QTimer> _timer;
    bool _advanced = false;
    bool _firstFrameDrawn = false;
};

} // namespace ivro
