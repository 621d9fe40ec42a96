#include "util/exact_sum.hpp"

#include <cmath>

namespace yvo::util {

namespace {

constexpr std::int64_t digit_base = std::int64_t{1} << 32;
// The highest digit in use is carried up once it reaches this magnitude,
// which leaves room for 2^30 additions of a digit each.
constexpr std::int64_t highest_digit_bound = std::int64_t{1} << 40;

// Digits [low, high) brought into [0, 2^32), each carry (floored, so that a
// negative digit borrows) added to the digit above.
void carry_up(std::int64_t * digits, std::size_t low, std::size_t high) noexcept
{
    for (std::size_t k = low; k < high; ++k) {
        const std::int64_t carry = digits[k] >> 32;
        digits[k] -= carry * digit_base;
        digits[k + 1] += carry;
    }
}

// The number whose digits are d[low, high], those below high in [0, 2^32)
// and d[high] in [0, 2^41), rounded to the nearest double, ties to even.
double round_magnitude(const std::int64_t * d, std::size_t low, std::size_t high) noexcept
{
    std::size_t top = high;
    while (top > low && d[top] == 0)
        --top;
    if (d[top] == 0) return 0.0;
    // The leading digits until they hold more than 64 bits; the lowest bit
    // of `leading` weighs 2^(32 next - 1074).
    auto leading = static_cast<unsigned __int128>(d[top]);
    std::size_t next = top;
    while (next > low && (leading >> 64) == 0)
        leading = (leading << 32) | static_cast<std::uint64_t>(d[--next]);
    bool sticky = false;
    for (std::size_t k = low; k < next; ++k)
        sticky |= d[k] != 0;
    int exponent = static_cast<int>(32 * next) - 1074;
    const auto upper = static_cast<std::uint64_t>(leading >> 64);
    if (upper != 0) {
        // 64 bits kept, the rest folded into the lowest of them: it lies
        // below the bit that rounding to 53 bits looks at, so the one
        // conversion below rounds as the whole number would.
        const int dropped = std::bit_width(upper);
        sticky |= (static_cast<std::uint64_t>(leading) & ((std::uint64_t{1} << dropped) - 1)) != 0;
        leading >>= dropped;
        exponent += dropped;
    }
    // Without 64 bits the number is whole: it is exact as a double below
    // 2^53 (every subnormal sum is), else rounded once by the conversion,
    // and scaled into the normal range either way. So is one with 64 bits.
    const std::uint64_t kept = static_cast<std::uint64_t>(leading) | (sticky ? 1 : 0);
    return std::ldexp(static_cast<double>(kept), exponent);
}

} // namespace

void exact_sum::settle() noexcept
{
    unsettled_ = 0;
    if (low_ > high_) return;
    carry_up(digits_.data(), low_, high_);
    while (high_ + 1 < digit_count &&
           (digits_[high_] >= highest_digit_bound || digits_[high_] <= -highest_digit_bound)) {
        carry_up(digits_.data(), high_, high_ + 1);
        ++high_;
    }
}

double exact_sum::rounded() noexcept
{
    settle();
    if (low_ > high_) return 0.0;
    if (digits_[high_] >= 0) return round_magnitude(digits_.data(), low_, high_);
    // A negative sum: its magnitude's digits, settled again (each borrow
    // from the digit above).
    std::array<std::int64_t, digit_count> magnitude;
    for (std::size_t k = low_; k <= high_; ++k)
        magnitude[k] = -digits_[k];
    carry_up(magnitude.data(), low_, high_);
    return -round_magnitude(magnitude.data(), low_, high_);
}

void exact_sum::clear() noexcept
{
    for (std::size_t k = low_; k <= high_ && k < digit_count; ++k)
        digits_[k] = 0;
    low_ = digit_count;
    high_ = 0;
    unsettled_ = 0;
}

} // namespace yvo::util
