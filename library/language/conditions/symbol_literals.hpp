#pragma once

// Finds the texts that a condition compares with symbol columns, so that
// they can be replaced by the symbols' codes before the condition reaches
// the nodes. A text is a code only where every table that holds the
// compared column reads it through one and the same symbol table: otherwise
// one code cannot stand for the text in all of them, and the comparison is
// handed to the caller's qualifier, which knows how the tables' rows meet.

#include "language/conditions/conditional_expression.hpp"
#include "records/tables/column_info.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace yvo::query {

// A table's columns by name.
using table_columns = std::map<std::string, kernel::column_info, std::less<>>;
// The tables a statement reads, by alias, ascending.
using statement_tables = boost::container::flat_map<std::string, table_columns>;
// Gives a comparison whose one code cannot serve every table that holds its
// column the form in which each table's share holds its own literal: one
// copy per table with its column qualified, joined by AND, where each table
// reads only its share; the comparison as it is, its text kept, where that
// form would make the other tables' rows unknown.
using condition_qualifier =
    std::function<conditional_expression(const statement_tables &, const conditional_expression &)>;

namespace detail {

struct symbol_literal
{
    // The text, or set of texts, inside the condition; the caller overwrites
    // it in place with the codes.
    conditional_expression * literal = nullptr;
    std::string symtable_name;
};

// What the walk knows of one sub-expression.
struct expression_type
{
    bool is_string = false;
    bool is_symbol = false;
    // Per table alias, the symbol table of the referenced column there.
    boost::unordered_flat_map<std::string, std::string> symtables;
    // Some table holds the referenced column without a symbol table (a
    // string column of the same name, say): there a text stays a text.
    bool held_without_symbol_table = false;
};

class symbol_literals_finder
{
  public:
    symbol_literals_finder(conditional_expression & current, std::vector<symbol_literal> & literals,
                           const statement_tables & tables, const condition_qualifier & qualify,
                           bool qualified = false)
        : current_{current}, literals_{literals}, tables_{tables}, qualify_{qualify}, qualified_{qualified}
    {
    }

    // The type of `current`, recording the literals found below it.
    expression_type visit();
    // The type of another expression, with a finder of its own.
    expression_type visit(conditional_expression & expression) const;

    static expression_type make_literal(kernel::column_type type);

    // Used by the walk, one per kind of node.
    expression_type on_identifier(const identifier & column) const;
    expression_type on_comparison(conditional_expression & left, conditional_expression & right);
    expression_type on_in(conditional_expression & tested, conditional_expression & set);
    expression_type on_merge(conditional_expression & left, conditional_expression & right) const;

  private:
    expression_type record_or_qualify(const expression_type & symbol_side, conditional_expression & literal,
                                      std::size_t recorded_before);

    conditional_expression & current_;
    std::vector<symbol_literal> & literals_;
    const statement_tables & tables_;
    const condition_qualifier & qualify_;
    // Set inside a comparison that was qualified already: it is not qualified
    // again, so a column that names no symbol table cannot make the walk loop.
    bool qualified_;
};

} // namespace detail

// The literals of `condition`, depth first, left before right, a
// comparison's own after those inside its operands; each refers to an
// expression of the condition as the pass leaves it. A qualified column whose
// table or column the statement lacks throws std::out_of_range
// ("flat_map::at key not found"); qualifications already made stay.
std::vector<detail::symbol_literal> find_symbol_literals(conditional_expression & condition,
                                                         const statement_tables & tables,
                                                         const condition_qualifier & qualify);

// The text of a string literal; anything else throws std::runtime_error
// "Expected symbol literal (string), see '<printed expression>'.".
const std::string & get_symbol_literal_value(const conditional_expression & expression);

// Hands a record's texts to a statement's symbol-table resolver
// (yvo::client::sym::symbol_tables_resolver): `resolver.get(name)` gives the
// resolver's entry for that symbol table, made when absent, whose
// `pending_symbols` are the texts still to resolve. A literal that is neither
// a text nor a set of texts throws as get_symbol_literal_value does, the
// entry made.
template <typename Resolver>
void register_symbol_name(const detail::symbol_literal & record, Resolver & resolver)
{
    auto & symbols = resolver.get(record.symtable_name).pending_symbols;
    if (const auto * set = std::get_if<condition_set<std::string>>(&record.literal->base())) {
        for (const auto & text : set->get().values)
            symbols.insert(text);
        return;
    }
    symbols.insert(get_symbol_literal_value(*record.literal));
}

} // namespace yvo::query
