#pragma once

#include "util/sys/thread.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <utility>

namespace yvo::sys {

// What a thread is for. Recorded with the event loop's runners; nothing
// selects anything by it yet.
enum class thread_category : std::uint8_t
{
};

// The priority value that leaves the thread as it is.
inline constexpr thread_priority unchanged_priority = static_cast<thread_priority>(5);

// Applies the priority's scheduling policy to the calling thread; the value 5
// changes nothing and succeeds.
boost::system::error_code set_this_thread_priority(thread_priority priority) noexcept;

// Restricts a thread to the processors whose bits are set in `mask` (0 to
// 63). An empty mask is generic "invalid argument".
boost::system::error_code set_thread_affinity(std::uint64_t thread, std::uint64_t mask) noexcept;
boost::system::error_code set_this_thread_affinity(std::uint64_t mask) noexcept;

// The processors below 64 the process may run on, as a mask; 0 with the
// system's error when the set cannot be read.
std::pair<std::uint64_t, boost::system::error_code> get_process_affinity() noexcept;

} // namespace yvo::sys
