#pragma once

// Every task helper at once, for code written before they were split by concern.
// New code includes the one it uses.
#include "core/support/await_signal.h"
#include "core/support/errors.h"
#include "core/support/socket_tasks.h"
#include "core/support/spawn.h"
