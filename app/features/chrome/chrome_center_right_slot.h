#pragma once

#include "features/chrome/chrome_side_slot.h"

namespace ivro {

// Holds one control at the right edge of its parent, centred vertically.
class ChromeCenterRightSlot : public ChromeSideSlot {
    Q_OBJECT
public:
    explicit ChromeCenterRightSlot(QWidget* child = nullptr, QWidget* parent = nullptr);
};

} // namespace ivro
