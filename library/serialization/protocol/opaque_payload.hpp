#pragma once

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::protocol {

// A serialized protocol message ready to be carried. It does not own its
// bytes: a payload built for sending points into the shared buffer its
// serializer returned, a decoded one into the received message.
struct opaque_payload
{
    // Fixed per message type (see payload_kind.hpp).
    std::uint64_t kind = 0;
    const std::uint8_t * data = nullptr;
    std::uint64_t size = 0;
    // A payload sent from several runs of bytes (bulk values sent from
    // where their owner keeps them, instead of copied): the `run_count` runs
    // in order, `size` bytes in all, `data` the first one's start. Null for
    // a payload that is the one run at `data`, as every received one is.
    const boost::asio::const_buffer * runs = nullptr;
    std::size_t run_count = 0;
};

} // namespace yvo::protocol
