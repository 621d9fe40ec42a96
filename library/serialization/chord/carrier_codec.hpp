#pragma once

#include "serialization/buffer_list.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/chord/node_info_codec.hpp"
#include "serialization/protocol/result_codec.hpp"
#include "serialization/short_text_codec.hpp"
#include "serialization/uuid_codec.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// A carrier request: node, target, request id (LEB128), uuid, carrier type
// (u16), marker (u8), payload kind and size (LEB128) then the payload bytes
// referenced in place (run after run for a payload in runs), and only when `has_properties` is set the block:
// version (u16), count (u16), then each key and value as short texts (or
// the block's bytes encoded beforehand, in place).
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
        if (request.encoded_properties.size() != 0) {
            append_buffer(list, request.encoded_properties);
            return;
        }
        encode_properties(list, scratch, request.properties_version, request.properties);
    }

    // The properties block: version, count, then each key and value. The
    // count is 16 bits on the wire; never more pairs are written than it says.
    template <typename List>
    static void encode_properties(List & list, scratch_view & scratch, std::uint16_t version,
                                  const chord::request_properties & properties)
    {
        const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(properties.size(), 0xFFFF));
        codec<std::uint16_t>::encode(list, scratch, version);
        codec<std::uint16_t>::encode(list, scratch, count);
        std::size_t written = 0;
        for (const auto & [key, value] : properties) {
            if (written++ == count) break;
            copy_string_codec::encode(list, scratch, key);
            copy_string_codec::encode(list, scratch, value);
        }
    }

    // The bytes of the properties block of `properties`.
    static std::size_t properties_size(const chord::request_properties & properties) noexcept
    {
        std::size_t bytes = 4;
        std::size_t written = 0;
        for (const auto & [key, value] : properties) {
            if (written++ == 0xFFFF) break;
            bytes += 2 + copy_string_codec::wire_length(key) + 2 + copy_string_codec::wire_length(value);
        }
        return bytes;
    }

    // Writes the properties block of `properties` at `out`, which holds
    // properties_size(properties) bytes: the bytes encode() writes for them.
    static void write_properties(std::uint8_t * out, std::uint16_t version,
                                 const chord::request_properties & properties)
    {
        // Every field goes to the area in turn, so the pieces join into one.
        fixed_buffer_list<1> pieces;
        scratch_view area{out, properties_size(properties)};
        encode_properties(pieces, area, version, properties);
    }

    // Adds the most pieces and scratch bytes encoding `request` can take.
    static void required(std::size_t & pieces, std::size_t & bytes,
                         const chord::chord_carrier_request & request) noexcept
    {
        pieces += 2 + (request.payload.runs == nullptr ? 0 : request.payload.run_count);
        bytes += max_fixed_bytes;
        if (!has_properties_block(request)) return;
        pieces += 1;
        if (request.encoded_properties.size() == 0) bytes += properties_size(request.properties);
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
