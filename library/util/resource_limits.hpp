#pragma once

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace yvo {

// Raises the soft stack-size limit to at least `size` bytes, keeping the hard
// limit; errno in the system category on failure.
boost::system::error_code adjust_stack_size(std::size_t size) noexcept;

// The soft limit of open file descriptors, truncated to 32 bits; 0 and the
// system error on failure.
std::pair<std::uint32_t, boost::system::error_code> get_max_filedesc_count() noexcept;

} // namespace yvo
