#include "client/requests/single_request_id.hpp"

#include "crypto/random.hpp"

#include <atomic>

namespace yvo::client {

namespace {

// From 1 to 2^63: 2^63 requests more are never sent, so the count does not
// come back to 0. An id of up to 64 bits travels as LEB128 in at most the
// 10 bytes a carrier request makes room for.
std::uint64_t first_single_request_id() noexcept
{
    return (crypto::random_number() >> 1) + 1;
}

} // namespace

std::uint64_t next_single_request_id() noexcept
{
    static std::atomic<std::uint64_t> next{first_single_request_id()};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace yvo::client
