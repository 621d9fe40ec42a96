#pragma once

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/protocol/result.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/short_text_codec.hpp"
#include "serialization/uuid_codec.hpp"

#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

// A result: the status number (32-bit LEB128), its category's one-byte id in
// the error category repository, the content (LEB128 length and bytes), the
// value (8 bytes), the uuid, the profile name (short text) and the
// measurements (counted list). A category the repository does not hold
// travels as 0; an id that no category claimed reads back as generic.
template <> struct codec<protocol::result>
{
    static constexpr std::size_t min_wire_size = 1 + 1 + 1 + 8 + uuid_min_wire_size + 2 + 1;

    // Decodes into a default-constructed result; on failure the fields read so
    // far keep their values.
    static boost::system::error_code decode(read_view & input, protocol::result & result);

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const protocol::result & result)
    {
        codec<std::uint32_t>::encode(list, scratch, static_cast<std::uint32_t>(result.error.value()));
        codec<std::uint8_t>::encode(list, scratch, category_id(result.error));
        std::uint64_t content_size = 0;
        for (const auto & range : result.content_buffers)
            content_size += range.size();
        codec<std::uint64_t>::encode(list, scratch, content_size);
        for (const auto & range : result.content_buffers)
            append_buffer(list, range);
        detail::static_int_codec<std::uint64_t>::encode(list, scratch, result.value);
        codec<yvo::uuid>::encode(list, scratch, result.uuid);
        copy_string_codec::encode(list, scratch, result.profile_name);
        codec<std::uint64_t>::encode(list, scratch, static_cast<std::uint64_t>(result.measurements.size()));
        for (const auto & m : result.measurements)
            codec<perf::measurement>::encode(list, scratch, m);
    }

    // Adds the most pieces and scratch bytes encoding `result` can take.
    static void required(std::size_t & pieces, std::size_t & bytes, const protocol::result & result) noexcept
    {
        pieces += 10 + result.content_buffers.size() + (result.profile_name.empty() ? 0 : 1) +
                  2 * result.measurements.size();
        bytes += 93 + copy_string_codec::wire_length(result.profile_name) + 11 * result.measurements.size();
    }

  private:
    static std::uint8_t category_id(const boost::system::error_code & error) noexcept;
};

} // namespace yvo::serialization
