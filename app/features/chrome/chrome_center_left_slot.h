#pragma once

#include "features/chrome/chrome_side_slot.h"

namespace ivro {

// Holds one control at the left edge of its parent, centred vertically.
class ChromeCenterLeftSlot : public ChromeSideSlot {
    Q_OBJECT
public:
    explicit ChromeCenterLeftSlot(QWidget* child = nullptr, QWidget* parent = nullptr);
};

} // namespace ivro
