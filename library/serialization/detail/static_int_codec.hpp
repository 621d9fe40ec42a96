#pragma once

#include "errors/serialization_error.hpp"
#include "serialization/buffer_list.hpp"
#include "util/slice.hpp"

#include <boost/system/error_code.hpp>

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>

namespace yvo::serialization::detail {

static_assert(std::endian::native == std::endian::little,
              "the wire integers are read in place as little-endian");

// Fixed-width little-endian integers of the wire formats, read in place.
template <std::integral T> struct static_int_codec
{
    static constexpr std::size_t min_wire_size = sizeof(T);

    // With fewer than sizeof(T) bytes left: truncated_input, and neither the
    // input nor the value changes.
    static boost::system::error_code decode(slice & input, T & value) noexcept
    {
        if (input.size() < sizeof(T)) return make_error_code(error::truncated_input);
        std::memcpy(&value, input.data(), sizeof(T));
        input.advance(sizeof(T));
        return {};
    }

    // Exactly sizeof(T) bytes into the scratch area.
    template <typename List> static void encode(List & list, scratch_view & scratch, T value)
    {
        write_scratch(list, scratch, &value, sizeof(T));
    }
};

} // namespace yvo::serialization::detail
