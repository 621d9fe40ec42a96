#include "language/parse/ast_builders.hpp"

#include "language/grammar/parse_context.hpp"

#include <iterator>

namespace yvo::query::ast {

namespace {

void lower_in_place(std::string & text) noexcept
{
    for (char & c : text)
        c = grammar::to_lower(c);
}

std::string lowered(std::string text)
{
    lower_in_place(text);
    return text;
}

} // namespace

node make_null_literal()
{
    return literal{null_value{}};
}
node make_bool_literal(bool value)
{
    return literal{value};
}
node make_uint_literal(std::uint64_t value)
{
    return literal{value};
}
node make_double_literal(double value)
{
    return literal{value};
}
node make_timespec_literal(timespec value)
{
    return literal{value};
}
node make_duration_literal(time::duration value)
{
    return literal{value};
}
node make_string_literal(std::string value)
{
    return literal{std::move(value)};
}
node make_ip_literal(std::uint32_t address)
{
    return ip_literal{address};
}

node make_identifier_node(std::string text)
{
    return identifier{std::move(text)};
}

void append_call_name_part(std::string & name, std::string_view part)
{
    name.append(1, '.').append(part);
}

std::string join_call_name(std::string first, std::optional<std::string> second)
{
    if (second) append_call_name_part(first, *second);
    return first;
}

node make_call_node(std::string name, std::vector<node> arguments)
{
    node made;
    emplace_call_node(made, std::move(name),
                      variant::record_vector<node>(std::make_move_iterator(arguments.begin()),
                                                   std::make_move_iterator(arguments.end())));
    return made;
}

void emplace_call_node(node & out, std::string && name, variant::record_vector<node> && arguments)
{
    lower_in_place(name);
    // Made before `out` is touched, so that a failed allocation leaves it whole.
    wrapped<call> made{std::in_place, std::move(name), std::move(arguments)};
    out = std::move(made);
}

node make_list_node(std::vector<node> items)
{
    return wrapped<list>{list{std::move(items)}};
}

node make_find_node(find_request request)
{
    return wrapped<find>{find{std::move(request)}};
}

// The record is made from its operands in place, so that an operand moves
// once instead of once per enclosing temporary.
node make_parenthesized_node(node expression)
{
    return wrapped<parenthesized>{std::in_place, std::move(expression)};
}

node make_unary_node(chain_operator op, node && operand)
{
    return wrapped<unary>{std::in_place, operator_name{op}, std::move(operand)};
}

node make_unary_node(std::string op, node operand)
{
    node made = make_unary_node(chain_operator::none, std::move(operand));
    std::get<wrapped<unary>>(made).get().op = operator_name{lowered(std::move(op))};
    return made;
}

node make_isnull_node(node operand)
{
    return make_unary_node(chain_operator::is_null, std::move(operand));
}
node make_isnotnull_node(node operand)
{
    return make_unary_node(chain_operator::is_not_null, std::move(operand));
}

node make_binary_node(chain_operator op, node && lhs, node && rhs)
{
    return wrapped<binary>{std::in_place, operator_name{op}, std::move(lhs), std::move(rhs)};
}

node make_binary_node(std::string op, node lhs, node rhs)
{
    node made = make_binary_node(chain_operator::none, std::move(lhs), std::move(rhs));
    std::get<wrapped<binary>>(made).get().op = operator_name{lowered(std::move(op))};
    return made;
}

node make_member_node(node lhs, std::string member)
{
    return make_binary_node(chain_operator::member, std::move(lhs), make_identifier_node(std::move(member)));
}

node make_qualified_member_node(std::string qualifier, std::string member)
{
    return make_member_node(make_identifier_node(std::move(qualifier)), std::move(member));
}

node make_ternary_node(chain_operator op, node && first, node && second, node && third)
{
    return wrapped<ternary>{std::in_place, operator_name{op}, std::move(first), std::move(second),
                            std::move(third)};
}

node make_ternary_node(std::string op, node first, node second, node third)
{
    node made =
        make_ternary_node(chain_operator::none, std::move(first), std::move(second), std::move(third));
    std::get<wrapped<ternary>>(made).get().op = operator_name{lowered(std::move(op))};
    return made;
}

node make_window_node(node expression, std::string over_text, const char * over_text_at)
{
    return wrapped<window>{window{child{std::move(expression)}, std::move(over_text), over_text_at}};
}

node make_subquery_node(node expression, identifier table, sub_time_interval interval,
                        std::string selected_text)
{
    return wrapped<subquery>{subquery{child{std::move(expression)}, std::move(table), std::move(interval),
                                      std::move(selected_text)}};
}

} // namespace yvo::query::ast
