#pragma once

#include "serialization/variadic_uint_codec.hpp"
#include "time/duration.hpp"

#include <array>
#include <chrono>
#include <cstddef>

namespace yvo::serialization {

namespace detail {

// A duration as its signed count, carried as a LEB128 pattern. Nothing is
// stored when the number is cut off.
template <typename Duration> struct signed_count_codec
{
    static constexpr std::size_t min_wire_size = 1;

    static boost::system::error_code decode(read_view & input, Duration & value) noexcept
    {
        std::int64_t count = 0;
        if (auto ec = decode_signed_leb128(input, count)) return ec;
        value = Duration{count};
        return {};
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, Duration value)
    {
        encode_signed_leb128(list, scratch, value.count());
    }
};

} // namespace detail

template <> struct codec<std::chrono::milliseconds> : detail::signed_count_codec<std::chrono::milliseconds>
{
};

template <> struct codec<std::chrono::seconds> : detail::signed_count_codec<std::chrono::seconds>
{
};

// The calendar duration: years, months and days, then its seconds and
// nanoseconds in the timespec form, five LEB128 patterns each stored as soon
// as it is read.
template <> struct codec<yvo::time::duration>
{
    static constexpr std::size_t min_wire_size = 5;

    static boost::system::error_code decode(read_view & input, yvo::time::duration & value) noexcept
    {
        for (std::int64_t * field : fields(value)) {
            if (auto ec = decode_signed_leb128(input, *field)) return ec;
        }
        return {};
    }

    template <typename List>
    static void encode(List & list, scratch_view & scratch, const yvo::time::duration & value)
    {
        auto copy = value;
        for (const std::int64_t * field : fields(copy))
            encode_signed_leb128(list, scratch, *field);
    }

  private:
    static std::array<std::int64_t *, 5> fields(yvo::time::duration & value) noexcept
    {
        return {&value.years, &value.months, &value.days, &value.seconds, &value.nanoseconds};
    }
};

} // namespace yvo::serialization
