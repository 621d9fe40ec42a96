#include "language/conditions/symbol_literals.hpp"

#include "language/parse/reserved.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <type_traits>

namespace yvo::query {

namespace detail {

namespace {

[[noreturn]] void missing_key()
{
    throw std::out_of_range("flat_map::at key not found");
}

bool has_flag(const expression_type & type) noexcept
{
    return type.is_string || type.is_symbol;
}

// A text that a code can replace: a string itself. A text computed from
// the rows (a concatenation that reads a column) has no code; the node
// compares the symbol's text with it.
bool holds_text_constant(const conditional_expression & side) noexcept
{
    return std::holds_alternative<std::string>(side.base());
}

// The symbol table whose codes stand for a text in every table that holds
// the column; none when the tables read it differently.
const std::string * common_symbol_table(const expression_type & type) noexcept
{
    if (type.symtables.empty() || type.held_without_symbol_table) return nullptr;
    const std::string & first = type.symtables.begin()->second;
    for (const auto & [alias, name] : type.symtables)
        if (name != first) return nullptr;
    return &first;
}

} // namespace

expression_type symbol_literals_finder::make_literal(kernel::column_type type)
{
    expression_type literal;
    literal.is_string = type == kernel::column_type::string;
    return literal;
}

expression_type symbol_literals_finder::visit(conditional_expression & expression) const
{
    return symbol_literals_finder{expression, literals_, tables_, qualify_, qualified_}.visit();
}

expression_type symbol_literals_finder::on_identifier(const identifier & column) const
{
    expression_type type;
    const auto take = [&type](const std::string & alias, const kernel::column_info & info) {
        if (info.type == kernel::column_type::symbol) type.is_symbol = true;
        if (info.symtable)
            type.symtables[alias] = *info.symtable;
        else
            type.held_without_symbol_table = true;
    };
    // A table's row time and row number are no columns of it, and hold no
    // symbols.
    if (column.name == reserved::identifier::timestamp.name ||
        column.name == reserved::identifier::rowid.name)
        return type;
    if (!column.qualifier.empty()) {
        const auto table = tables_.find(column.qualifier);
        if (table == tables_.end()) missing_key();
        const auto found = table->second.find(column.name);
        if (found == table->second.end()) missing_key();
        take(column.qualifier, found->second);
        return type;
    }
    for (const auto & [alias, columns] : tables_) {
        if (const auto found = columns.find(column.name); found != columns.end()) take(alias, found->second);
    }
    return type;
}

expression_type symbol_literals_finder::on_merge(conditional_expression & left,
                                                 conditional_expression & right) const
{
    auto left_type = visit(left);
    auto right_type = visit(right);
    if (!has_flag(left_type)) return right_type;
    if (!has_flag(right_type)) return left_type;
    if (left_type.is_symbol != right_type.is_symbol) return left_type.is_symbol ? left_type : right_type;
    return {};
}

expression_type symbol_literals_finder::record_or_qualify(const expression_type & symbol_side,
                                                          conditional_expression & literal,
                                                          std::size_t recorded_before)
{
    if (const std::string * name = common_symbol_table(symbol_side)) {
        literals_.push_back({&literal, *name});
        return symbol_side;
    }
    // No symbol table to name (which no schema gives), or still several
    // after qualification: the text stays a text.
    if (symbol_side.symtables.empty() || qualified_) return symbol_side;
    // The records made inside the comparison refer to nodes that the
    // qualified copies replace.
    literals_.resize(recorded_before);
    auto qualified = qualify_(tables_, current_);
    current_ = std::move(qualified);
    return symbol_literals_finder{current_, literals_, tables_, qualify_, true}.visit();
}

expression_type symbol_literals_finder::on_comparison(conditional_expression & left,
                                                      conditional_expression & right)
{
    const std::size_t recorded_before = literals_.size();
    auto left_type = visit(left);
    auto right_type = visit(right);
    const auto is_text = [](const expression_type & type) { return type.is_string && !type.is_symbol; };
    if (left_type.is_symbol && is_text(right_type) && holds_text_constant(right))
        return record_or_qualify(left_type, right, recorded_before);
    if (right_type.is_symbol && is_text(left_type) && holds_text_constant(left))
        return record_or_qualify(right_type, left, recorded_before);
    if (!has_flag(left_type)) return right_type;
    if (!has_flag(right_type)) return left_type;
    if (left_type.is_symbol != right_type.is_symbol) return left_type.is_symbol ? left_type : right_type;
    return {};
}

expression_type symbol_literals_finder::on_in(conditional_expression & tested, conditional_expression & set)
{
    const std::size_t recorded_before = literals_.size();
    auto tested_type = visit(tested);
    auto set_type = visit(set);
    if (tested_type.is_symbol) return record_or_qualify(tested_type, set, recorded_before);
    return set_type;
}

expression_type symbol_literals_finder::visit()
{
    return std::visit(
        [this](auto & alternative) -> expression_type {
            using alternative_type = std::remove_cvref_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, identifier>) {
                return on_identifier(alternative);
            } else if constexpr (std::is_same_v<alternative_type, std::string> ||
                                 std::is_same_v<alternative_type, regex> ||
                                 std::is_same_v<alternative_type, condition_set<std::string>>) {
                return make_literal(kernel::column_type::string);
            } else if constexpr (std::is_same_v<alternative_type, condition_binary<equal>> ||
                                 std::is_same_v<alternative_type, condition_binary<not_equal>>) {
                auto & node = alternative.get();
                return on_comparison(node.lhs, node.rhs);
            } else if constexpr (std::is_same_v<alternative_type, condition_binary<in_>>) {
                auto & node = alternative.get();
                return on_in(node.lhs, node.rhs);
            } else if constexpr (std::is_same_v<alternative_type, condition_binary<concat>>) {
                // A symbol joined with a text is a text, which no symbol
                // table holds: a text compared with it stays a text.
                auto & node = alternative.get();
                (void)on_merge(node.lhs, node.rhs);
                return make_literal(kernel::column_type::string);
            } else if constexpr (requires { alternative.get().rhs; }) {
                auto & node = alternative.get();
                return on_merge(node.lhs, node.rhs);
            } else if constexpr (std::is_same_v<alternative_type, condition_unary<not_>> ||
                                 std::is_same_v<alternative_type, condition_unary<cast>>) {
                return {};
            } else if constexpr (requires { alternative.get().operand; }) {
                return visit(alternative.get().operand);
            } else {
                // Null, booleans, FIND requests, numbers, timestamps and
                // their sets.
                return {};
            }
        },
        current_.base());
}

} // namespace detail

std::vector<detail::symbol_literal> find_symbol_literals(conditional_expression & condition,
                                                         const statement_tables & tables,
                                                         const condition_qualifier & qualify)
{
    std::vector<detail::symbol_literal> literals;
    detail::symbol_literals_finder{condition, literals, tables, qualify}.visit();
    return literals;
}

const std::string & get_symbol_literal_value(const conditional_expression & expression)
{
    if (const auto * text = std::get_if<std::string>(&expression.base())) return *text;
    throw std::runtime_error(fmt::format("Expected symbol literal (string), see '{}'.", expression.print()));
}

} // namespace yvo::query
