#pragma once

// A column reference on the wire: the qualifier's text (its digest is not
// sent: the receiver derives it), the column name, and, only when the column
// is read through a JSON path, a two-byte marker, the step count and per
// step one alternative byte (0 member name, 1 array position as 4 bytes).

#include "language/parse/identifier.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace yvo::serialization {

template <> struct codec<query::identifier>
{
    static constexpr std::array<std::uint8_t, 2> json_marker{0xFF, 0xFE};
    static constexpr std::size_t min_wire_size = 2;

    // Adds the most pieces and scratch bytes that encoding `value` can take.
    static void required(std::size_t & pieces, std::size_t & bytes, const query::identifier & value) noexcept
    {
        if (value.json_path.empty()) {
            pieces += 4;
            bytes += 20;
            return;
        }
        pieces += 6 + 3 * value.json_path.size();
        bytes += 32 + 11 * value.json_path.size();
    }

    // A path's step count is checked against the bytes left before the path
    // is sized; an undefined step kind is logged and refused
    // (inconsistent_result).
    static boost::system::error_code decode(read_view & input, query::identifier & value);

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const query::identifier & value)
    {
        codec<std::string>::encode(list, scratch, value.qualifier);
        codec<std::string>::encode(list, scratch, value.name);
        if (value.json_path.empty()) return;
        write_scratch(list, scratch, json_marker.data(), json_marker.size());
        codec<std::uint64_t>::encode(list, scratch, std::uint64_t{value.json_path.size()});
        for (const auto & step : value.json_path) {
            codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(step.index()));
            if (const auto * key = std::get_if<std::string>(&step))
                codec<std::string>::encode(list, scratch, *key);
            else
                detail::static_int_codec<std::int32_t>::encode(list, scratch, std::get<std::int32_t>(step));
        }
    }
};

} // namespace yvo::serialization
