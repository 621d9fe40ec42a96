#pragma once

#include "serialization/buffer_list.hpp"
#include "serialization/codec.hpp"
#include "serialization/protocol/opaque_payload.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "util/buffer.hpp"

#include <boost/system/error_code.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace yvo::protocol {

// A request message: a record of its fields in wire order that names its
// message number, the format byte that follows the number, and the kind its
// payloads carry.
template <typename Message>
concept payload_message = requires
{
    {
        Message::number
        } -> std::convertible_to<std::uint16_t>;
    {
        Message::format
        } -> std::convertible_to<std::uint8_t>;
    {
        Message::kind
        } -> std::convertible_to<std::uint64_t>;
};

// The serialized message, the descriptor the carrier envelope takes, and the
// shared buffer that owns the bytes (kept alive until every request that
// refers to it has been answered).
using serialized_payload =
    std::tuple<boost::system::error_code, opaque_payload, std::shared_ptr<const yvo::buffer>>;

namespace detail {

// Header and fields as pieces: small fields in the scratch area, byte strings
// where they lie. Throws std::length_error when the scratch area is too small.
template <payload_message Message>
serialization::growable_buffer_list gather(const Message & message, serialization::scratch_view scratch)
{
    serialization::growable_buffer_list pieces;
    serialization::encode(pieces, scratch, payload_header{Message::number, Message::format});
    serialization::encode(pieces, scratch, message);
    return pieces;
}

} // namespace detail

// Header (message number as 16 bits little-endian, then the format byte),
// then the fields, copied into one shared buffer of their total size.
// Allocation failures throw; the error code is always success.
template <payload_message Message> serialized_payload serialize_as_payload(const Message & message)
{
    // Only integers and lengths take scratch space; a message with more than
    // fits is rare, and is encoded again with twice the room. A message whose
    // fields grow with its content states the most it can take.
    std::size_t scratch_size = 256;
    if constexpr (requires {
                      {
                          message.scratch_bound()
                          } -> std::convertible_to<std::size_t>;
                  })
        scratch_size = std::max(scratch_size, message.scratch_bound());
    std::vector<std::uint8_t> scratch_area(scratch_size);
    serialization::growable_buffer_list pieces;
    for (;;) {
        try {
            pieces = detail::gather(message,
                                    serialization::scratch_view{scratch_area.data(), scratch_area.size()});
            break;
        } catch (const std::length_error &) {
            scratch_area.resize(scratch_area.size() * 2);
        }
    }

    std::size_t total = 0;
    for (const auto & piece : pieces)
        total += piece.size();
    auto owner = std::make_shared<yvo::buffer>(total);
    std::uint8_t * out = owner->data();
    for (const auto & piece : pieces) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    const opaque_payload payload{Message::kind, owner->data(), total};
    return {boost::system::error_code{}, payload, std::move(owner)};
}

} // namespace yvo::protocol
