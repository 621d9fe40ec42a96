#pragma once

// The parsed expression: what the expression grammar yields for a select
// item, a condition or an argument, before it is lowered into an expression
// tree or a condition. Leaves are held inside the node; compound records are
// shared and never written after they are made, so copying a node never
// copies a subtree.

#include "language/parse/chain_operator.hpp"
#include "language/parse/find_request.hpp"
#include "language/parse/identifier.hpp"
#include "language/parse/null_value.hpp"
#include "language/parse/recursive_wrapper.hpp"
#include "language/parse/time_literals.hpp"
#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query::ast {

struct literal
{
    // The order of the kinds is part of the model.
    using value_type =
        std::variant<null_value, std::uint64_t, double, bool, timespec, time::duration, std::string>;
    value_type value;
};

struct ip_literal
{
    std::uint32_t address{0};
};

// The records of the compound kinds, defined once node is (they hold their
// operands inline).
struct parenthesized;
struct call;
struct list;
struct find;
struct unary;
struct binary;
struct ternary;
struct window;
struct subquery;

template <typename T> using wrapped = variant::recursive_wrapper<T>;

using node_variant = std::variant<literal, identifier, wrapped<parenthesized>, wrapped<call>, wrapped<list>,
                                  wrapped<find>, wrapped<unary>, wrapped<binary>, wrapped<ternary>,
                                  wrapped<window>, wrapped<subquery>, ip_literal>;

// The index of each kind, as consumers select behaviour by it.
enum class kind : std::uint8_t
{
    literal = 0,
    identifier = 1,
    parenthesized = 2,
    call = 3,
    list = 4,
    find = 5,
    unary = 6,
    binary = 7,
    ternary = 8,
    window = 9,
    subquery = 10,
    ip_literal = 11,
};

// Default-constructed: the NULL literal.
struct node : node_variant
{
    using node_variant::node_variant;
    using node_variant::operator=;

    node() : node_variant{literal{}} {}

    ast::kind kind() const noexcept { return static_cast<ast::kind>(index()); }
    const node_variant & base() const noexcept { return *this; }
};

// A child operand, held inside its parent's record: every copy of the
// parent shares it, and building a parent takes one allocation, not one per
// operand.
struct child
{
    node value;

    child() = default;
    child(node && operand) noexcept : value{std::move(operand)} {}
    child(const node & operand) : value{operand} {}

    const node & get() const noexcept { return value; }
    node & get() noexcept { return value; }
};

// The records of the operator kinds are made from their operands in one
// step (each operand moved once, into its place).
struct parenthesized
{
    child expression;

    parenthesized() = default;
    explicit parenthesized(node && inner) : expression{std::move(inner)} {}
};

struct call
{
    // Lower case; may be two names joined by one ".".
    std::string name;
    // In record blocks, as the call's record is: most calls have a few.
    variant::record_vector<node> arguments;

    call() = default;
    // The name as given (already lower case), both moved into place.
    call(std::string && lower_name, variant::record_vector<node> && operands) noexcept
        : name{std::move(lower_name)}, arguments{std::move(operands)}
    {
    }
};

struct list
{
    std::vector<node> items;
};

struct find
{
    find_request request;
};

struct unary
{
    operator_name op;
    child operand;

    unary() = default;
    unary(operator_name name, node && value) : op{name}, operand{std::move(value)} {}
};

// Also member access: op ".", rhs the identifier of the member.
struct binary
{
    operator_name op;
    child lhs;
    child rhs;

    binary() = default;
    binary(operator_name name, node && left, node && right)
        : op{name}, lhs{std::move(left)}, rhs{std::move(right)}
    {
    }
};

// IF c THEN a ELSE b and [NOT] BETWEEN, operands in the order written.
struct ternary
{
    operator_name op;
    child first;
    child second;
    child third;

    ternary() = default;
    ternary(operator_name name, node && a, node && b, node && c)
        : op{name}, first{std::move(a)}, second{std::move(b)}, third{std::move(c)}
    {
    }
};

// expression OVER (...): the text between the parentheses as written, read
// by the OVER clause grammar only when the node is lowered. The field names
// are the ones the rest of the query code uses for this node.
struct window
{
    child expression;
    std::string specification;
    // Where that text begins in the parsed statement, so that a failure
    // of the OVER grammar met while lowering is reported inside the
    // statement; null when unknown.
    const char * specification_at = nullptr;
};

// (SELECT expression FROM table IN range)
struct subquery
{
    child expression;
    identifier table;
    sub_time_interval interval;
    // The selected expression as written, blanks around it left out.
    std::string selected_text;
};

// The record of a kind, or null when the node holds another kind.
template <typename Record> const Record * get_if(const node & value) noexcept
{
    if constexpr (std::is_same_v<Record, literal> || std::is_same_v<Record, identifier> ||
                  std::is_same_v<Record, ip_literal>)
        return std::get_if<Record>(&value.base());
    else {
        const auto * wrapper = std::get_if<wrapped<Record>>(&value.base());
        return wrapper == nullptr || wrapper->empty() ? nullptr : &wrapper->get();
    }
}

// Structural equality: the same kinds, texts and values all the way down.
bool equal(const node & left, const node & right);

// A compact text of the tree for tests and diagnostics: op(operands),
// name(arguments), [items], literals as u5, d1.5, 'text', null, true.
std::string describe(const node & value);

} // namespace yvo::query::ast
