#pragma once

#include "serialization/chord/carrier.hpp"
#include "serialization/chord/node_info_codec.hpp"
#include "serialization/protocol/result_codec.hpp"
#include "serialization/short_text_codec.hpp"
#include "serialization/uuid_codec.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// A carrier request: node, target, request id (LEB128), uuid, carrier type
// (u16), marker (u8), payload kind and size (LEB128) then the payload bytes
// referenced in place (run after run for a payload in runs), and only when `has_properties` is set the block:
// version (u16), count (u16), then each key and value as short texts.
template <> struct codec<chord::chord_carrier_request>
{
    static constexpr std::uint16_t supported_properties_version = 1;
    static constexpr std::size_t max_properties = 256;
    // Fixed fields at their widest: node, target, request id, uuid, carrier
    // type, marker, payload kind and size.
    static constexpr std::size_t max_fixed_bytes =
        codec<chord::node_info>::max_wire_size + 32 + 10 + uuid_max_wire_size + 2 + 1 + 10 + 10;
    static constexpr std::size_t min_wire_size =
        codec<chord::node_info>::min_wire_size + 32 + 1 + uuid_min_wire_size + 2 + 1 + 1 + 1;

    static boost::system::error_code decode(read_view & input, chord::chord_carrier_request & request);

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const chord::chord_carrier_request & request)
    {
        codec<chord::node_info>::encode(list, scratch, request.node);
        codec<yvo::id>::encode(list, scratch, request.target);
        codec<std::uint64_t>::encode(list, scratch, request.request_id);
        codec<yvo::uuid>::encode(list, scratch, request.uuid);
        codec<std::uint16_t>::encode(list, scratch, static_cast<std::uint16_t>(request.carrier_type));
        codec<std::uint8_t>::encode(list, scratch, request.marker);
        codec<std::uint64_t>::encode(list, scratch, request.payload.kind);
        codec<std::uint64_t>::encode(list, scratch, request.payload.size);
        if (request.payload.runs == nullptr)
            append_buffer(list, piece{request.payload.data, static_cast<std::size_t>(request.payload.size)});
        for (std::size_t run = 0; request.payload.runs != nullptr && run < request.payload.run_count; ++run)
            append_buffer(list, request.payload.runs[run]);
        if (!has_properties_block(request)) return;

        // The count is 16 bits on the wire; never write more pairs than it says.
        const auto count =
            static_cast<std::uint16_t>(std::min<std::size_t>(request.properties.size(), 0xFFFF));
        codec<std::uint16_t>::encode(list, scratch, request.properties_version);
        codec<std::uint16_t>::encode(list, scratch, count);
        std::size_t written = 0;
        for (const auto & [key, value] : request.properties) {
            if (written++ == count) break;
            copy_string_codec::encode(list, scratch, key);
            copy_string_codec::encode(list, scratch, value);
        }
    }

    // Adds the most pieces and scratch bytes encoding `request` can take.
    static void required(std::size_t & pieces, std::size_t & bytes,
                         const chord::chord_carrier_request & request) noexcept
    {
        pieces += 2 + (request.payload.runs == nullptr ? 0 : request.payload.run_count);
        bytes += max_fixed_bytes;
        if (!has_properties_block(request)) return;
        pieces += 1;
        bytes += 4;
        for (const auto & [key, value] : request.properties)
            bytes += 2 + copy_string_codec::wire_length(key) + 2 + copy_string_codec::wire_length(value);
    }

  private:
    static bool has_properties_block(const chord::chord_carrier_request & request) noexcept
    {
        return chord::has_bits(request.carrier_type, chord::carrier_type::has_properties);
    }

    static boost::system::error_code decode_properties(read_view & input,
                                                       chord::chord_carrier_request & request);
};

// A carrier reply is a record: node, uuid, request id, result. Its worst case
// is one piece for the fixed fields plus the result's own.
inline void required_for_reply(std::size_t & pieces, std::size_t & bytes,
                               const chord::chord_carrier_reply & reply) noexcept
{
    pieces += 1;
    bytes += codec<chord::node_info>::max_wire_size + uuid_max_wire_size + 10;
    codec<protocol::result>::required(pieces, bytes, reply.result);
}

} // namespace yvo::serialization
