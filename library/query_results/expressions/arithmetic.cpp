// +, -, *, /, % and & of the row evaluator. int64 results wrap; a zero
// divisor (0, 0.0 or -0.0) gives NULL, the int64 NULL or NaN, whatever the
// kinds, as the select list and the nodes divide, never a trap. An
// int64 NULL operand gives NULL through every operator (the int64 NULL, or
// NaN once a double takes part): wrapping it as a number would turn NULL + 1
// into a value a condition then selects. A NULL timestamp stays NULL through
// + and -.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"

#include <cmath>
#include <limits>

namespace yvo::query {
namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

std::int64_t wrap(std::uint64_t v) noexcept
{
    return static_cast<std::int64_t>(v);
}

template <operation Op> struct number_arithmetic
{
    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        if (is_null_int64(a) || is_null_int64(b)) return int64_null;
        const auto ua = static_cast<std::uint64_t>(a);
        const auto ub = static_cast<std::uint64_t>(b);
        if constexpr (Op == operation::plus)
            return wrap(ua + ub);
        else if constexpr (Op == operation::minus)
            return wrap(ua - ub);
        else if constexpr (Op == operation::times)
            return wrap(ua * ub);
        else {
            if constexpr (Op == operation::bitwise_and)
                return a & b;
            else {
                if (b == 0) return int64_null;
                // a is not the smallest value here, so neither form traps.
                if constexpr (Op == operation::divide)
                    return b == -1 ? -a : a / b;
                else
                    return b == -1 ? 0 : a % b;
            }
        }
    }
    double operator()(std::int64_t a, double b) const noexcept
    {
        if (is_null_int64(a)) return quiet_nan;
        return (*this)(static_cast<double>(a), b);
    }
    double operator()(double a, std::int64_t b) const noexcept
    {
        if (is_null_int64(b)) return quiet_nan;
        return (*this)(a, static_cast<double>(b));
    }
    double operator()(double a, double b) const noexcept
    {
        if constexpr (Op == operation::plus)
            return a + b;
        else if constexpr (Op == operation::minus)
            return a - b;
        else if constexpr (Op == operation::times)
            return a * b;
        else if constexpr (Op == operation::divide)
            return b == 0 ? quiet_nan : a / b;
        else
            return b == 0 ? quiet_nan : std::remainder(a, b);
    }
};

template <operation Op> evaluator_value numeric(const evaluator_value & left, const evaluator_value & right)
{
    return std::visit(
        [](const auto & l, const auto & r) { return elementwise(l, r, number_arithmetic<Op>{}); },
        numeric_of(left), numeric_of(right));
}

template <operation Op> struct moments
{
    timespec operator()(const timespec & a, const timespec & b) const noexcept
    {
        if (a.is_null() || b.is_null()) return timespec::null();
        timespec result = a;
        if constexpr (Op == operation::plus)
            result += b;
        else
            result -= b;
        return result;
    }
};

struct joined
{
    std::string operator()(std::string_view a, std::string_view b) const
    {
        std::string result;
        result.reserve(a.size() + b.size());
        result.append(a).append(b);
        return result;
    }
};

} // namespace

evaluator_value arithmetic(operation op, const evaluator_value & left, const evaluator_value & right)
{
    require(op, left, right);
    const value_kind lk = kind_of(left);
    const value_kind rk = kind_of(right);
    if (lk == value_kind::null || rk == value_kind::null) return null_value{};

    if (lk == value_kind::boolean && rk == value_kind::boolean) {
        const bool a = std::get<bool>(left);
        const bool b = std::get<bool>(right);
        switch (op) {
        case operation::plus:
            return a || b;
        case operation::minus:
            return a || !b;
        case operation::times:
            return a && b;
        default:
            return std::int64_t{a && b};
        }
    }
    if (is_numeric(lk)) {
        switch (op) {
        case operation::plus:
            return numeric<operation::plus>(left, right);
        case operation::minus:
            return numeric<operation::minus>(left, right);
        case operation::times:
            return numeric<operation::times>(left, right);
        case operation::divide:
            return numeric<operation::divide>(left, right);
        case operation::modulus:
            return numeric<operation::modulus>(left, right);
        default:
            return numeric<operation::bitwise_and>(left, right);
        }
    }
    if (lk == value_kind::timestamp || lk == value_kind::timestamp_list ||
        lk == value_kind::timestamp_column) {
        const timestamp_side l = timestamp_of(left);
        const timestamp_side r = timestamp_of(right);
        if (op == operation::plus)
            return std::visit(
                [](const auto & a, const auto & b) { return elementwise(a, b, moments<operation::plus>{}); },
                l, r);
        return std::visit(
            [](const auto & a, const auto & b) { return elementwise(a, b, moments<operation::minus>{}); }, l,
            r);
    }
    // Text with text under +: the table lets only strings and string runs in.
    return std::visit(
        [](const auto & a, const auto & b) -> evaluator_value {
            using A = std::decay_t<decltype(a)>;
            using B = std::decay_t<decltype(b)>;
            constexpr bool plain_a = is_repeated<A> || std::is_same_v<A, std::span<const std::string>>;
            constexpr bool plain_b = is_repeated<B> || std::is_same_v<B, std::span<const std::string>>;
            if constexpr (plain_a && plain_b)
                return elementwise(
                    a, b, [](const auto & x, const auto & y) { return joined{}(bytes_of(x), bytes_of(y)); });
            else
                throw_invalid_types();
        },
        text_of(left), text_of(right));
}

} // namespace yvo::query
