#pragma once

// The functions the expression grammar builds its nodes with. They take
// everything by value, move it into a new record and check nothing: any node
// is accepted as any operand. Operator texts and call names are lower-cased
// (ASCII only); nothing else changes case.

#include "language/parse/ast_node.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace yvo::query::ast {

node make_null_literal();
node make_bool_literal(bool value);
node make_uint_literal(std::uint64_t value);
node make_double_literal(double value);
node make_timespec_literal(timespec value);
node make_duration_literal(time::duration value);
node make_string_literal(std::string value);
node make_ip_literal(std::uint32_t address);
// An unqualified identifier whose column name is the text as given.
node make_identifier_node(std::string text);
// first.second, or first alone; the grammar appends the second part to the
// first where it was read.
void append_call_name_part(std::string & name, std::string_view part);
std::string join_call_name(std::string first, std::optional<std::string> second);
node make_call_node(std::string name, std::vector<node> arguments);
// The grammar's form: the name lower-cased where it lies, the record made
// in `out` from what was read (nothing moved twice).
void emplace_call_node(node & out, std::string && name, variant::record_vector<node> && arguments);
node make_list_node(std::vector<node> items);
node make_find_node(find_request request);
node make_parenthesized_node(node expression);
node make_unary_node(std::string op, node operand);
// The grammar's forms: the operator by its code, operands moved from
// where they were read.
node make_unary_node(chain_operator op, node && operand);
node make_binary_node(chain_operator op, node && lhs, node && rhs);
node make_ternary_node(chain_operator op, node && first, node && second, node && third);
node make_isnull_node(node operand);
node make_isnotnull_node(node operand);
node make_binary_node(std::string op, node lhs, node rhs);
// lhs . member
node make_member_node(node lhs, std::string member);
// qualifier . member, both as identifier nodes.
node make_qualified_member_node(std::string qualifier, std::string member);
node make_ternary_node(std::string op, node first, node second, node third);
node make_window_node(node expression, std::string over_text, const char * over_text_at = nullptr);
node make_subquery_node(node expression, identifier table, sub_time_interval interval,
                        std::string selected_text);

} // namespace yvo::query::ast
