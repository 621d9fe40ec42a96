#pragma once

#include "util/buffer.hpp"

#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace yvo::network {

// The first read of a reply and the buffer it starts in.
inline constexpr std::uint64_t first_read_size = 1500;
// The largest single read while a reply is completed.
inline constexpr std::uint64_t max_read_size = 1048576;

// One reply being received: learns the framed message's size from its first
// bytes and refuses replies above the maximum. The buffer grows with the bytes
// that arrive (to twice them, or them and two reads' worth, rounded up to a
// power of two from 8 MiB on, at most to the announced size), never to a size
// the peer merely announced: a prefix announcing gigabytes that never come, or
// come a byte at a time, costs at most 2 MiB beyond what came. The block of a
// reply of 8 MiB or more that reaches its announced size keeps one or two
// mebibytes of room beyond it, for the connection's next reply.
struct receive_tracker
{
    receive_tracker(std::uint64_t max_input, std::shared_ptr<yvo::buffer> received);

    // Accounts one completed read of `count` bytes at `received_size`.
    boost::system::error_code update(const boost::system::error_code & read_error, std::uint64_t count);

    // The bytes the next read may fill.
    std::uint64_t next_read_size() const noexcept;

    // Where the next read goes; grows the buffer to hold `next_read_size()`
    // bytes there. Throws std::bad_alloc when memory runs out.
    std::uint8_t * prepare_read();

    bool complete() const noexcept { return received_size >= target_size; }

    std::uint64_t target_size = first_read_size;
    std::uint64_t max_input_size = 0;
    std::uint64_t received_size = 0;
    std::uint64_t expected_size = 0;
    std::shared_ptr<yvo::buffer> buffer;
    // When set, takes the size a refused reply announced, so that the call
    // that asked for it can say how large it was.
    std::atomic<std::uint64_t> * refused_size = nullptr;
};

} // namespace yvo::network
