#pragma once

#include <cstdint>

namespace yvo::query {

// The kind of an ASOF JOIN. No keyword gives 1 to 3; none is a statement
// without a join, time_ranges the form joined with time ranges.
enum class join_type : std::uint8_t
{
    none = 0,
    left = 4,
    right = 5,
    full = 6,
    time_ranges = 7,
};

// The four ASOF joins, against a statement without one.
constexpr bool is_asof_join(join_type type) noexcept
{
    return type == join_type::left || type == join_type::right || type == join_type::full ||
           type == join_type::time_ranges;
}

enum class interpolation_type : std::uint32_t
{
    constant = 0,
    linear = 1,
    logarithmic = 2,
    cubic = 3,
    barycentric = 4,
};

enum class interpolation_direction : std::uint32_t
{
    none = 0,
    forward = 1,
    backward = 2,
    both = 3,
};

// The result of an INTERPOLATE clause; a clause without a direction means
// forward, and no clause at all {constant, forward}.
struct interpolation_spec
{
    interpolation_type method{interpolation_type::constant};
    interpolation_direction limit_direction{interpolation_direction::forward};

    friend bool operator==(const interpolation_spec &, const interpolation_spec &) = default;
};

} // namespace yvo::query
