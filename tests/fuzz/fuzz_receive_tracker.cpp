#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"
#include "network/receive_tracker.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

// Input: one byte that picks the largest reply accepted, then the reads of
// one reply as the socket completes them: per read one byte giving its
// length (1 to 256 bytes, cut to what the tracker asks for), then its bytes.
// The reply's first bytes announce its size (prefix and 64-bit length, or
// prefix and compression header).
//
// The tracker's buffer may run ahead of the bytes received by two reads (at
// most 2 MiB) or by as much as was received, never further: a peer that
// announces gigabytes and sends them a byte at a time must not make it
// allocate them. The allocation ceiling below is that bound for inputs of
// up to 1 MiB; the check after each read is the exact one.

extern "C" std::size_t yvo_fuzz_allocation_ceiling()
{
    return 3 * yvo::network::max_read_size + yvo::network::first_read_size;
}

namespace {

constexpr std::uint64_t tracker_fuzz_limits[] = {
    0, 12, yvo::network::first_read_size, 4096, std::uint64_t{1} << 20, std::uint64_t{256} << 20, UINT64_MAX,
};

// The most the buffer may hold once `received` bytes came.
std::uint64_t tracker_fuzz_bound(std::uint64_t received)
{
    return std::max(
        {yvo::network::first_read_size, 2 * received, received + 2 * yvo::network::max_read_size});
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint64_t limit = tracker_fuzz_limits[data[0] % std::size(tracker_fuzz_limits)];
    auto received = std::make_shared<yvo::buffer>(yvo::network::first_read_size);
    yvo::network::receive_tracker tracker{limit, received};
    std::size_t at = 1;
    while (!tracker.complete() && at < size) {
        const std::uint64_t asked = tracker.next_read_size();
        if (asked == 0) yvo::fuzz::fault("an incomplete reply asks for no bytes");
        std::uint8_t * target = nullptr;
        try {
            target = tracker.prepare_read();
        } catch (const std::bad_alloc &) {
            yvo::fuzz::fault("the buffer grew past what the bytes received explain");
        }
        if (received->size() > tracker_fuzz_bound(tracker.received_size))
            yvo::fuzz::fault("the buffer grew past what the bytes received explain");
        if (target != received->data() + tracker.received_size ||
            tracker.received_size + asked > received->size())
            yvo::fuzz::fault("the read does not fit the buffer");
        const std::size_t length = std::size_t{data[at++]} + 1;
        const std::size_t count = std::min<std::size_t>({length, static_cast<std::size_t>(asked), size - at});
        if (count == 0) break;
        std::memcpy(target, data + at, count);
        at += count;
        if (tracker.update({}, count)) return 0;
        if (tracker.expected_size != 0 && tracker.expected_size > limit)
            yvo::fuzz::fault("a reply above the limit is accepted");
    }
    // A first read may bring more than the reply announced; the reply handed
    // on is exactly the announced bytes.
    if (tracker.complete() && tracker.expected_size != 0 && received->size() != tracker.expected_size)
        yvo::fuzz::fault("a complete reply is not exactly its announced size");
    return 0;
}
