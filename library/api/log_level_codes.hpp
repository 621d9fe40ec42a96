#pragma once

#include "log/level.hpp"

#include <yvo/log.h>

namespace yvo::api {

// (level + 1) × 100 for the six levels; error (500) for anything else.
yvo_log_level_t to_log_level_code(log::level level) noexcept;

// The six codes of yvo_log_level_t; error for any other value.
log::level from_log_level_code(yvo_log_level_t code) noexcept;

} // namespace yvo::api
