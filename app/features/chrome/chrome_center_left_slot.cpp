/*
 * Hands the child to ChromeSideSlot with the placement fixed to centerLeft.
 */
#include "features/chrome/chrome_center_left_slot.h"

namespace ivro {

ChromeCenterLeftSlot::ChromeCenterLeftSlot(QWidget* child, QWidget* parent)
    : ChromeSideSlot(child, Placement::centerLeft, parent) {}

} // namespace ivro
