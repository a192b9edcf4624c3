#pragma once

#include "features/chrome/chrome_side_slot.h"

namespace ivro {

// Holds one control at the left edge of its parent, placed 24 pixels from the top.
class ChromeTopLeftSlot : public ChromeSideSlot {
    Q_OBJECT
public:
    explicit ChromeTopLeftSlot(QWidget* child = nullptr, QWidget* parent = nullptr);
};

} // namespace ivro
