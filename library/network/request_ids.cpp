#include "network/request_ids.hpp"

#include "crypto/random.hpp"

#include <pthread.h>

#include <atomic>

namespace yvo::network {

namespace {

// From 1 to 2^63: 2^63 requests more are never sent, so the count does not
// come back to 0. An id of up to 64 bits travels as LEB128 in at most the
// 10 bytes a carrier request makes room for.
std::uint64_t first_request_id() noexcept
{
    return (crypto::random_number() >> 1) + 1;
}

void draw_again_in_child() noexcept;

struct request_id_source
{
    std::atomic<std::uint64_t> next{first_request_id()};

    // Without it, the children forked after the first draw would number
    // their requests as the parent goes on numbering its own: an answer
    // recorded from one process would come back under an id another one
    // sends.
    request_id_source() noexcept { (void)::pthread_atfork(nullptr, nullptr, draw_again_in_child); }
};

request_id_source & request_ids() noexcept
{
    static request_id_source source;
    return source;
}

// In the child alone, before fork() returns there: the only thread.
void draw_again_in_child() noexcept
{
    request_ids().next.store(first_request_id(), std::memory_order_relaxed);
}

} // namespace

std::uint64_t take_request_ids(std::uint64_t count) noexcept
{
    return request_ids().next.fetch_add(count, std::memory_order_relaxed);
}

} // namespace yvo::network
