#pragma once

// A sum of finite doubles held exactly, so that a value added can be taken
// out again without a trace, and read rounded once to the nearest double
// (ties to even): the true sum of what it holds, where a loop of additions
// rounds at every step and a value taken out by a subtraction leaves its
// rounding behind (1e16, 1 and -1e16, the 1e16 then taken out, leave 0 in a
// running double and 1 here).
//
// The sum is a fixed-point number whose lowest bit weighs 2^-1074, the least
// double, in digits of 32 bits kept in 64-bit words: an addition adds the
// value's 53 bits into the three digits under it without carrying, and the
// carries are settled when the sum is read (or every 2^30 additions, before
// a word could overflow). Room is kept above the largest double for 2^64
// values of any size.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace yvo::util {

class exact_sum
{
  public:
    // x must be finite.
    void add(double x) noexcept { place(x, 1); }
    void subtract(double x) noexcept { place(x, -1); }

    // The sum rounded to the nearest double, ties to even; +0.0 for a zero
    // sum. The digits are settled in place; the sum they hold is unchanged.
    double rounded() noexcept;

    void clear() noexcept;

  private:
    static constexpr int digit_bits = 32;
    // 2046 bits of the doubles' range, 53 of a significand and 64 of room.
    static constexpr std::size_t digit_count = (2046 + 53 + 64) / digit_bits + 1;
    static constexpr std::uint32_t settle_every = 1u << 30;

    void place(double x, std::int64_t sign) noexcept;
    // Every digit but the highest in use brought into [0, 2^32), the rest
    // carried up; the highest stays signed and below 2^40 in magnitude.
    void settle() noexcept;

    std::array<std::int64_t, digit_count> digits_{};
    // The digits in use: [low_, high_], empty while low_ > high_.
    std::size_t low_ = digit_count;
    std::size_t high_ = 0;
    std::uint32_t unsettled_ = 0;
};

// In line: a window adds and takes out a value per row.
inline void exact_sum::place(double x, std::int64_t sign) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<unsigned>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0) significand |= std::uint64_t{1} << 52;
    if (significand == 0) return;
    if ((bits >> 63) != 0) sign = -sign;
    // The significand's lowest bit weighs 2^(shift - 1074).
    const unsigned shift = biased == 0 ? 0 : biased - 1;
    const std::size_t at = shift / digit_bits;
    const auto wide = static_cast<unsigned __int128>(significand) << (shift % digit_bits);
    digits_[at] += sign * static_cast<std::int64_t>(static_cast<std::uint32_t>(wide));
    digits_[at + 1] += sign * static_cast<std::int64_t>(static_cast<std::uint32_t>(wide >> 32));
    digits_[at + 2] += sign * static_cast<std::int64_t>(wide >> 64);
    low_ = std::min(low_, at);
    high_ = std::max(high_, at + 2);
    if (++unsettled_ == settle_every) settle();
}

} // namespace yvo::util
