#pragma once

#include "network/compression.hpp"
#include "network/framing.hpp"
#include "util/shared_buffer.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>

namespace yvo::protocol {

// One received framed message turned into its value.
struct decoded_frame
{
    boost::system::error_code error;
    // The bytes the value refers to: the received buffer for version 48, the
    // restored body for version 49.
    shared_buffer holder;
    // Bytes after the value (version 48) or after the restored body's value
    // (version 49); the caller decides what they mean.
    std::size_t leftover = 0;
    compression_codec codec = compression_codec::none;
};

// Checks the prefix, restores a compressed body (of at most `max_size`
// bytes), and decodes the message.
template <typename Message>
decoded_frame decode_frame(const shared_buffer & received, Message & message,
                           std::uint64_t max_size = default_max_body_size);

// Decodes a body already restored (deciphered, decompressed) into `holder`.
template <typename Message> decoded_frame decode_body(shared_buffer holder, Message & message);

} // namespace yvo::protocol
