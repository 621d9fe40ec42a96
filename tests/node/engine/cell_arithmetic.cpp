#include "node/engine/cell_arithmetic.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace yvo::test_node {

namespace {

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

cell_value int64_outcome(std::uint64_t bits)
{
    const auto value = static_cast<std::int64_t>(bits);
    if (value == int64_null) return std::monostate{};
    return value;
}

cell_value double_outcome(double value)
{
    if (std::isnan(value)) return std::monostate{};
    return value;
}

cell_value int64_arithmetic(arithmetic operation, std::int64_t a, std::int64_t b)
{
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    switch (operation) {
    case arithmetic::plus:
        return int64_outcome(ua + ub);
    case arithmetic::minus:
        return int64_outcome(ua - ub);
    case arithmetic::times:
        return int64_outcome(ua * ub);
    case arithmetic::bitwise_and:
        return int64_outcome(ua & ub);
    case arithmetic::divide:
        // Neither operand is INT64_MIN (NULL), so a / -1 cannot overflow.
        if (b == 0) return std::monostate{};
        return a / b;
    default:
        if (b == 0) return std::monostate{};
        return a % b;
    }
}

cell_value double_arithmetic(arithmetic operation, double a, double b)
{
    switch (operation) {
    case arithmetic::plus:
        return double_outcome(a + b);
    case arithmetic::minus:
        return double_outcome(a - b);
    case arithmetic::times:
        return double_outcome(a * b);
    case arithmetic::divide:
        // By zero (0.0 or -0.0, or an int64 0 made a double) NULL, as a
        // node's conditions and the select list divide, not an infinity.
        if (b == 0.0) return std::monostate{};
        return double_outcome(a / b);
    case arithmetic::modulus:
        // The IEEE remainder, as the select list and the client's evaluator
        // take it (7.0 % 4.0 is -1.0); by zero NaN, which is NULL.
        return double_outcome(std::remainder(a, b));
    default:
        return std::monostate{};
    }
}

// The right time counts as a span from the epoch: a row time plus one day
// is `$timestamp + 1970-01-02`. A span longer than the left time leaves the
// epoch, as the client's evaluator and the select list compute it.
cell_value time_arithmetic(arithmetic operation, yvo::timespec left, const yvo::timespec & right)
{
    if (operation == arithmetic::plus) return left += right;
    if (operation == arithmetic::minus) return left -= right;
    return std::monostate{};
}

std::optional<double> number_as_double(const cell_value & value)
{
    if (const auto * integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto * real = std::get_if<double>(&value)) return *real;
    return std::nullopt;
}

} // namespace

cell_value apply_arithmetic(arithmetic operation, const cell_value & left, const cell_value & right)
{
    const auto * a = std::get_if<std::int64_t>(&left);
    const auto * b = std::get_if<std::int64_t>(&right);
    if (a != nullptr && b != nullptr) return int64_arithmetic(operation, *a, *b);
    const auto * t = std::get_if<yvo::timespec>(&left);
    const auto * u = std::get_if<yvo::timespec>(&right);
    if (t != nullptr && u != nullptr) return time_arithmetic(operation, *t, *u);
    const auto x = number_as_double(left);
    const auto y = number_as_double(right);
    if (!x || !y) return std::monostate{};
    return double_arithmetic(operation, *x, *y);
}

cell_value negate_cell(const cell_value & value)
{
    if (const auto * integer = std::get_if<std::int64_t>(&value))
        return int64_outcome(0 - static_cast<std::uint64_t>(*integer));
    if (const auto * real = std::get_if<double>(&value)) return -*real;
    return std::monostate{};
}

} // namespace yvo::test_node
