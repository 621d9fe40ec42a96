#pragma once

#include "serialization/variadic_uint_codec.hpp"
#include "time/timespec.hpp"

namespace yvo::serialization {

// A timespec standing alone in a record: seconds, then nanoseconds, each the
// 64-bit pattern as LEB128. When the nanoseconds fail the seconds stay stored.
template <> struct codec<yvo::timespec>
{
    static constexpr std::size_t min_wire_size = 2;

    static boost::system::error_code decode(read_view & input, yvo::timespec & value) noexcept
    {
        if (auto ec = decode_signed_leb128(input, value.tv_sec)) return ec;
        return decode_signed_leb128(input, value.tv_nsec);
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const yvo::timespec & value)
    {
        encode_signed_leb128(list, scratch, value.tv_sec);
        encode_signed_leb128(list, scratch, value.tv_nsec);
    }
};

} // namespace yvo::serialization
