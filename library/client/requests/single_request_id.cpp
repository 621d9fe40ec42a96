#include "client/requests/single_request_id.hpp"

#include <atomic>

namespace yvo::client {

std::uint64_t next_single_request_id() noexcept
{
    // 2^64 requests are never sent: the count does not come back to 0.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace yvo::client
