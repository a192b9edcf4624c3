/*
 * Hands the child to ChromeSideSlot with the placement fixed to centerRight.
 */
#include "features/chrome/chrome_center_right_slot.h"

namespace ivro {

ChromeCenterRightSlot::ChromeCenterRightSlot(QWidget* child, QWidget* parent)
    : ChromeSideSlot(child, Placement::centerRight, parent) {}

} // namespace ivro
