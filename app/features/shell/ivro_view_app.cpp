#include "features/shell/ivro_view_app.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ivro {

void runIvroViewApp(QWidget* window, const QStringList& arguments, const HostServices& services) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Ivro-View"), window));
}

} // namespace ivro
