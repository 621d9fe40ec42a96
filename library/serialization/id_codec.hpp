#pragma once

#include "records/entries/id.hpp"
#include "serialization/static_int_codec.hpp"

#include <cstddef>

namespace yvo::serialization {

// An id is a 256-bit little-endian number: its four words in order, each as 8
// little-endian bytes, which are its 32 bytes as they lie in memory. A short
// input fails with truncated_input and consumes nothing.
template <> struct codec<yvo::id>
{
    static constexpr std::size_t wire_size = 32;
    static constexpr std::size_t min_wire_size = wire_size;

    static boost::system::error_code decode(read_view & input, yvo::id & value) noexcept
    {
        if (input.size() < wire_size) return truncated();
        return decode_words(input, value);
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const yvo::id & value)
    {
        for (std::uint64_t word : {value.w0, value.w1, value.w2, value.w3})
            detail::static_int_codec<std::uint64_t>::encode(list, scratch, word);
    }

  private:
    static boost::system::error_code decode_words(read_view & input, yvo::id & value) noexcept
    {
        for (std::uint64_t * word : {&value.w0, &value.w1, &value.w2, &value.w3})
            detail::static_int_codec<std::uint64_t>::decode(input, *word);
        return {};
    }
};

} // namespace yvo::serialization
