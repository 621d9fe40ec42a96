#pragma once

#include <boost/system/error_code.hpp>

namespace yvo::client {

// The failure means the node cannot be reached: any network or protocol
// error, or a connection aborted, reset, refused or a host unreachable.
bool is_node_down(const boost::system::error_code & error) noexcept;

} // namespace yvo::client
