#include "features/shell/ivro_view_app.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("ivro_view"));
    window.setGeometry(10, 10, 1280, 720);
    ivro::runIvroViewApp(&window, app.arguments().mid(1), {});
    window.show();
    return app.exec();
}
