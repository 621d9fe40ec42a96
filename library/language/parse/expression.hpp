#pragma once

// The value-expression tree: select items, GROUP BY and ORDER BY keys,
// client-function arguments. Leaves are held inline; every operation node
// is shared between copies through a reference-counted handle (use `clone`
// for an independent tree). The order of the alternatives is the index that
// every visitor dispatches on.

#include "language/parse/aggregation_type.hpp"
#include "language/parse/identifier.hpp"
#include "language/parse/null_value.hpp"
#include "language/parse/over_clause.hpp"
#include "language/parse/recursive_wrapper.hpp"
#include "language/parse/rounding_type.hpp"
#include "language/parse/transformation_parameter.hpp"
#include "records/tables/column_type.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace date {
class time_zone;
}

namespace yvo::query {

using dependency_list = std::vector<identifier>;

template <typename Tree, typename Tag> struct unary_operation
{
    // The operands are taken as given (moved from when they are
    // temporaries), not through a copy of their own.
    template <typename T>
    unary_operation(T && operand_value, Tag tag) : operand{std::forward<T>(operand_value)}, op{std::move(tag)}
    {
    }

    dependency_list dependencies;
    Tree operand;
    Tag op;
};

template <typename Tree, typename Tag> struct binary_operation
{
    template <typename L, typename R>
    binary_operation(L && left, R && right, Tag tag)
        : lhs{std::forward<L>(left)}, rhs{std::forward<R>(right)}, op{std::move(tag)}
    {
    }

    dependency_list dependencies;
    Tree lhs;
    Tree rhs;
    Tag op;
};

template <typename Tree, typename Tag> struct ternary_operation
{
    template <typename A, typename B, typename C>
    ternary_operation(A && a, B && b, C && c, Tag tag)
        : first{std::forward<A>(a)}, second{std::forward<B>(b)}, third{std::forward<C>(c)}, op{std::move(tag)}
    {
    }

    dependency_list dependencies;
    Tree first;
    Tree second;
    Tree third;
    Tag op;
};

enum class cast_type : std::uint8_t
{
    epoch_ns = 1,
    epoch_us = 2,
    epoch_ms = 3,
    epoch_s = 4,
};

// The column type of a lookup when the query names none.
inline constexpr auto no_column_type = static_cast<kernel::column_type>(0xFF);

// Operation tags: the data each operation kind carries beside its operands.
struct cast
{
    cast_type type{cast_type::epoch_ns};
    std::string print(std::string_view operand) const;
};
struct lookup
{
    kernel::column_type type{no_column_type};
    std::string print(std::string_view operand) const;
};
struct ip
{
};
struct aggregation_op
{
    aggregation_type type{aggregation_type::none};
    std::string print(std::string_view operand) const;
};
struct agg_timestamp
{
    std::string print(std::string_view operand) const;
};

struct transformation_op
{
    transformation_type type{transformation_type::none};
    boost::container::small_vector<transformation_parameter, 1> parameters{};
    std::string print(std::string_view operand) const;
};
struct negation
{
};
struct exponential
{
};
struct logn
{
};
struct window_op
{
    aggregation_type type{aggregation_type::none};
    over_clause over;
    std::string print(std::string_view operand) const;
};
struct rounding
{
    rounding_type type{rounding_type::nearest};
    std::int32_t precision{0};
    std::string print(std::string_view operand) const;
};
struct at_time_zone
{
    std::string zone;
    // Filled by the time-zone pass; null until then.
    const date::time_zone * zone_handle{nullptr};
    std::string print(std::string_view operand) const;
};
struct has_value
{
    bool negated{false};
};
struct quantile
{
    double level{0};
};
struct equal
{
};
struct not_equal
{
};
struct less
{
};
struct less_equal
{
};
struct greater
{
};
struct greater_equal
{
};
struct covariance
{
};
struct correlation
{
};
struct logarithm
{
};
// power(x, y); sqrt(x) and cbrt(x) are the power of a constant half or
// third and say which root they are, so that the root of a negative or
// infinite value is the root's own (cbrt(-8) is -2, sqrt(-inf) has no
// value), not what the power function makes of it.
enum class root_kind : std::uint8_t
{
    none,
    square,
    cube,
};
struct power
{
    root_kind root{root_kind::none};
};
struct slope
{
};
struct plus
{
};
struct minus
{
};
struct times
{
};
struct divide
{
};
struct modulus
{
};
struct bitwise_and
{
};
struct concat
{
};
struct has_null
{
    bool negated{false};
};
struct time_weighted_avg
{
    std::string print(std::string_view lhs, std::string_view rhs) const;
};
struct lead_op
{
    std::uint64_t offset{1};
    over_clause over;
};
struct lag_op
{
    std::uint64_t offset{1};
    over_clause over;
};
struct conditional
{
};

// A column, or one aggregation of one column: what the nodes compute.
struct native_function
{
    aggregation_type aggregation{aggregation_type::none};
    identifier column;

    friend bool operator==(const native_function &, const native_function &) = default;
    // By aggregation number, then the column's qualifier, name and JSON path
    // (a member step before a position step); the digest takes no part.
    friend bool operator<(const native_function & left, const native_function & right) noexcept
    {
        const auto key = [](const native_function & f) {
            return std::tie(f.column.qualifier, f.column.name, f.column.json_path);
        };
        if (left.aggregation != right.aggregation)
            return static_cast<std::uint8_t>(left.aggregation) < static_cast<std::uint8_t>(right.aggregation);
        return key(left) < key(right);
    }
};

// "(SELECT max(v) FROM t IN RANGE (begin, end))"
struct sub_select
{
    native_function select;
    std::string table;
    std::variant<identifier, timespec> range_begin;
    std::variant<identifier, timespec, time::duration> range_end;
    // The selected expression as written, where it is no aggregation of a
    // column (`select` is then empty), so that its refusal can name it.
    std::string selected_text{};

    std::string print() const;
};

struct expression;

template <typename Tag> using unary_node = variant::recursive_wrapper<unary_operation<expression, Tag>>;
template <typename Tag> using binary_node = variant::recursive_wrapper<binary_operation<expression, Tag>>;
template <typename Tag> using ternary_node = variant::recursive_wrapper<ternary_operation<expression, Tag>>;

using expression_variant = std::variant<
    null_value, std::int64_t, double, timespec, std::string, identifier, unary_node<cast>, unary_node<lookup>,
    unary_node<ip>, unary_node<aggregation_op>, unary_node<agg_timestamp>, unary_node<transformation_op>,
    unary_node<negation>, unary_node<exponential>, unary_node<logn>, unary_node<window_op>,
    unary_node<rounding>, unary_node<at_time_zone>, unary_node<has_value>, unary_node<quantile>,
    binary_node<equal>, binary_node<not_equal>, binary_node<less>, binary_node<less_equal>,
    binary_node<greater>, binary_node<greater_equal>, binary_node<covariance>, binary_node<correlation>,
    binary_node<logarithm>, binary_node<power>, binary_node<slope>, binary_node<plus>, binary_node<minus>,
    binary_node<times>, binary_node<divide>, binary_node<modulus>, binary_node<bitwise_and>,
    binary_node<concat>, binary_node<has_null>, binary_node<time_weighted_avg>, binary_node<lead_op>,
    binary_node<lag_op>, ternary_node<conditional>, variant::recursive_wrapper<sub_select>>;

static_assert(std::variant_size_v<expression_variant> == 44);

struct expression : expression_variant
{
    using expression_variant::expression_variant;
    using expression_variant::operator=;

    expression() : expression_variant{null_value{}} {}
    // Out of line: copying, moving or dropping a variant of 44 alternatives
    // is a switch over all of them, and each node type's own members would
    // otherwise inline two or three such switches into every file that
    // touches a tree.
    expression(const expression & other);
    expression(expression && other) noexcept;
    expression & operator=(const expression & other);
    expression & operator=(expression && other) noexcept;
    ~expression();

    const expression_variant & base() const noexcept { return *this; }
    expression_variant & base() noexcept { return *this; }

    // One line of query text: result column names and messages quote it.
    std::string print() const;
};

// Builds an operation node of a tag over operands.
// The operands go straight into the new node (moved from when they are
// temporaries).
template <typename Tag, typename Operand> expression make_unary(Tag tag, Operand && operand)
{
    return unary_node<Tag>{std::in_place, std::forward<Operand>(operand), std::move(tag)};
}
template <typename Tag, typename Left, typename Right>
expression make_binary(Tag tag, Left && lhs, Right && rhs)
{
    return binary_node<Tag>{std::in_place, std::forward<Left>(lhs), std::forward<Right>(rhs), std::move(tag)};
}
template <typename Tag>
expression make_ternary(Tag tag, expression first, expression second, expression third)
{
    return ternary_node<Tag>{std::in_place, std::move(first), std::move(second), std::move(third),
                             std::move(tag)};
}

// The node of a tag, or null.
template <typename Tag> const unary_operation<expression, Tag> * get_unary(const expression & e) noexcept
{
    const auto * node = std::get_if<unary_node<Tag>>(&e.base());
    return node == nullptr ? nullptr : &node->get();
}
template <typename Tag> const binary_operation<expression, Tag> * get_binary(const expression & e) noexcept
{
    const auto * node = std::get_if<binary_node<Tag>>(&e.base());
    return node == nullptr ? nullptr : &node->get();
}

// Whether the expression is a column or one aggregation of a column; `out`
// is assigned only then.
bool get_native_function(const expression & e, native_function & out);
// Whether the expression reads no table: literals, sub-selects and the
// server's version columns.
bool is_constant(const expression & e);
// "col" or "max(col)".
std::string to_string(const native_function & function);

// The text forms shared by the expression and condition printers.
std::string print_double(double value);
// "1970-01-01T00:00:00.000000000Z", with or without the Z.
std::string print_timestamp(const timespec & value, bool zulu = true);
// "+0years, +0months, +0days, +0hours, +1minutes, +30seconds.0"
std::string print_duration(const time::duration & value);
// The non-empty parts of an OVER clause: the name, "PARTITION BY a,b",
// "RANGE(from,to)".
std::vector<std::string> prepare_over(const over_clause & over);
// The infix and prefix forms: spaced when the symbol begins with a letter.
std::string print_infix(std::string_view symbol, std::string_view lhs, std::string_view rhs);
std::string print_prefix(std::string_view symbol, std::string_view operand);

} // namespace yvo::query
