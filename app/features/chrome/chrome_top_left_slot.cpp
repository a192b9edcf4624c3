#include "features/chrome/chrome_top_left_slot.h"

namespace ivro {

ChromeTopLeftSlot::ChromeTopLeftSlot(QWidget* child, QWidget* parent)
    : ChromeSideSlot(child, Placement::topLeft, parent) {}

} // namespace ivro
