#pragma once

// The condition tree of WHERE, HAVING, UPDATE and INSERT values and the
// filters of the table reader. The order of the alternatives is the index
// the wire form writes ahead of each node. Operation nodes and value sets
// are shared between copies; `clone` gives a private tree.

#include "language/conditions/regex.hpp"
#include "language/parse/expression.hpp"
#include "language/parse/find_request.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query {

struct and_
{
};
struct or_
{
};
struct not_
{
};
struct match
{
};
struct no_match
{
};
struct insensitive_match
{
};
struct no_insensitive_match
{
};
struct in_
{
};
struct is_null
{
};

// Ascending distinct values of an IN list.
template <typename T> struct ordered_set
{
    std::vector<T> values;

    // Sorts and drops repeats.
    static ordered_set from(std::vector<T> items)
    {
        std::sort(items.begin(), items.end(), less_than);
        items.erase(
            std::unique(items.begin(), items.end(),
                        [](const T & a, const T & b) { return !less_than(a, b) && !less_than(b, a); }),
            items.end());
        return ordered_set{std::move(items)};
    }

    static bool less_than(const T & a, const T & b)
    {
        if constexpr (std::is_same_v<T, timespec>)
            return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
        else
            return a < b;
    }

    friend bool operator==(const ordered_set & left, const ordered_set & right)
    {
        if constexpr (std::is_same_v<T, timespec>)
            return std::equal(left.values.begin(), left.values.end(), right.values.begin(),
                              right.values.end(), [](const timespec & a, const timespec & b) {
                                  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
                              });
        else
            return left.values == right.values;
    }
};

struct conditional_expression;

template <typename Tag>
using condition_unary = variant::recursive_wrapper<unary_operation<conditional_expression, Tag>>;
template <typename Tag>
using condition_binary = variant::recursive_wrapper<binary_operation<conditional_expression, Tag>>;
template <typename T> using condition_set = variant::recursive_wrapper<ordered_set<T>>;

using conditional_variant = std::variant<
    null_value, std::int64_t, double, bool, timespec, std::string, regex, identifier, find_request,
    condition_set<std::int64_t>, condition_set<double>, condition_set<timespec>, condition_set<std::string>,
    condition_binary<and_>, condition_binary<or_>, condition_binary<equal>, condition_binary<not_equal>,
    condition_binary<less>, condition_binary<less_equal>, condition_binary<greater>,
    condition_binary<greater_equal>, condition_unary<not_>, condition_unary<cast>,
    condition_unary<aggregation_op>, condition_unary<agg_timestamp>, condition_unary<negation>,
    condition_binary<plus>, condition_binary<minus>, condition_binary<times>, condition_binary<divide>,
    condition_binary<modulus>, condition_binary<bitwise_and>, condition_binary<match>,
    condition_binary<no_match>, condition_binary<insensitive_match>, condition_binary<no_insensitive_match>,
    condition_binary<in_>, condition_binary<concat>, condition_unary<is_null>, condition_unary<at_time_zone>>;

static_assert(std::variant_size_v<conditional_variant> == 40);

struct conditional_expression : conditional_variant
{
    using conditional_variant::conditional_variant;
    using conditional_variant::operator=;

    conditional_expression() : conditional_variant{null_value{}} {}
    // Out of line, as the value tree's: each is a switch over 40
    // alternatives.
    conditional_expression(const conditional_expression & other);
    conditional_expression(conditional_expression && other) noexcept;
    conditional_expression & operator=(const conditional_expression & other);
    conditional_expression & operator=(conditional_expression && other) noexcept;
    ~conditional_expression();

    const conditional_variant & base() const noexcept { return *this; }
    conditional_variant & base() noexcept { return *this; }

    std::string print() const;

    // Same alternatives and payloads all the way down; never node identity,
    // dependency lists or compiled forms; a NaN equals nothing.
    friend bool operator==(const conditional_expression & left, const conditional_expression & right);
};

// The operands go straight into the new node (moved from when they are
// temporaries): a leaf such as a column moves once, not once per call.
template <typename Tag, typename Operand> conditional_expression make_condition(Tag tag, Operand && operand)
{
    return condition_unary<Tag>{std::in_place, std::forward<Operand>(operand), std::move(tag)};
}
template <typename Tag, typename Left, typename Right>
conditional_expression make_condition(Tag tag, Left && lhs, Right && rhs)
{
    return condition_binary<Tag>{std::in_place, std::forward<Left>(lhs), std::forward<Right>(rhs),
                                 std::move(tag)};
}

template <typename Tag>
const unary_operation<conditional_expression, Tag> * get_unary(const conditional_expression & e) noexcept
{
    const auto * node = std::get_if<condition_unary<Tag>>(&e.base());
    return node == nullptr ? nullptr : &node->get();
}
template <typename Tag>
const binary_operation<conditional_expression, Tag> * get_binary(const conditional_expression & e) noexcept
{
    const auto * node = std::get_if<condition_binary<Tag>>(&e.base());
    return node == nullptr ? nullptr : &node->get();
}

// Whether a condition is the literal TRUE, as pruning and WHERE TRUE leave it.
inline bool is_literal_true(const conditional_expression & e) noexcept
{
    const auto * value = std::get_if<bool>(&e.base());
    return value != nullptr && *value;
}

// The NULL written out (not a NULL a column holds).
inline bool is_null_literal(const conditional_expression & e) noexcept
{
    return std::holds_alternative<null_value>(e.base());
}

conditional_expression clone(const conditional_expression & e);

// Merges columns into a node's list, kept sorted (qualifier, name, JSON
// path) without repeats; an incoming column replaces an equal one.
void add_dependencies(dependency_list & dependencies, dependency_list incoming);
// Adds the columns each subtree reads to every node's list, bottom-up, and
// returns the list of the whole tree. Lists are added to, never emptied.
dependency_list update_dependencies(conditional_expression & e);
// A node's list, a leaf identifier's one-element list, else empty.
dependency_list list_dependencies(const conditional_expression & e);

} // namespace yvo::query
