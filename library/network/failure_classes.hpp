#pragma once

#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>

namespace yvo::network {

// The error makes the connection unusable for a retry: the socket or the
// peer refuses what was asked, not just this attempt.
bool fatal_system_error(const boost::system::error_code & error) noexcept;

// A request must not be tried again on another connection: success, a
// cancellation, a fatal system error, a protocol mismatch, a refused key or
// login, or "try again" (which the caller's own back-off handles).
bool should_not_try_again(const boost::system::error_code & error) noexcept;

// No connection to the node could be made (refused, no route): what was to
// go out on it never left the client.
bool connection_not_made(const boost::system::error_code & error) noexcept;

// The operation ended because it was cancelled (a close, a shutdown).
inline bool aborted(const boost::system::error_code & error) noexcept
{
    return error == boost::system::errc::operation_canceled;
}

} // namespace yvo::network
