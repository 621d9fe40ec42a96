#pragma once

// Stand-in declarations until the integer entry operations land.

#include "time/timespec.hpp"
#include "util/alias.hpp"

#include <yvo/error.h>

#include <cstdint>

namespace yvo::client {
class node_client_base;
yvo_error_t int64_get(node_client_base & handle, const yvo::alias<const char *> & alias, std::int64_t & value);
yvo_error_t int64_put(node_client_base & handle, const yvo::alias<const char *> & alias, std::int64_t value,
                      const yvo::timespec & expiry);
yvo_error_t int64_add(node_client_base & handle, const yvo::alias<const char *> & alias, std::int64_t addend,
                      std::int64_t * result);
} // namespace yvo::client
