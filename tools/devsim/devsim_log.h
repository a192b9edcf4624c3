#pragma once

#include <QLoggingCategory>

namespace ivro::devsim {

// Connection events and commands; shown with --verbose.
Q_DECLARE_LOGGING_CATEGORY(lcDevSim)

} // namespace ivro::devsim
