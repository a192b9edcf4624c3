#pragma once

#include "features/about/about_panel.h"

class QWidget;

namespace ivro {

struct AppContext;

// What the About panel says for this application context.
AboutInfo aboutInfoOf(const AppContext& app);

// Opens the About panel over the window `widget` is in, or closes it there.
void toggleAboutPanel(QWidget* widget, const AppContext& app);

} // namespace ivro
