#pragma once

#include <yvo/error.h>

#include <boost/system/error_code.hpp>

namespace yvo::client {

// The flat-interface code of an internal error code. `origin` tells a failure
// found on the client (yvo_e_origin_system_local) from one a node reported
// (any other value). May write one log record, and leaves the number of a
// system error in the calling thread's errno. Never throws.
yvo_error_t map_error(const boost::system::error_code & code, yvo_error_origin_t origin) noexcept;

// The internal error code of a flat-interface code, for the code paths that
// work with error codes. Codes without a counterpart give client `unmapped`;
// success codes give the default (no error) code. Never throws.
boost::system::error_code map_error(yvo_error_t code) noexcept;

} // namespace yvo::client
