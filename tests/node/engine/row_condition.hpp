#pragma once

// The node's condition evaluator, shared by selects and aggregations (and by
// anything else that asks which stored rows satisfy a condition). A request's
// conditions are compiled once: IN lists become hash sets, columns are looked
// up once per shard, and a chain of ANDs or ORs becomes one node over its
// operands in order, so that a row costs a walk of the tree (a chain of a
// thousand conditions a loop, not a thousand levels) and at most one hash
// look-up per IN. Three-valued logic throughout: a comparison with NULL
// is unknown, AND, OR and NOT combine unknowns as SQL does, and a row is
// kept only when every condition is true.
//
// Read: literals, columns, `$timestamp` and `$table`; =, !=, <, <=, >, >=
// (BETWEEN arrives as two of them); AND, OR, NOT; IS NULL; IN lists; regular
// expression matches in either case (LIKE arrives as one); arithmetic (+, -,
// *, /, %, unary -, &); AT TIME ZONE of a timestamp (its local time: the
// zone's offset at that instant added); text concatenation (||). Anything
// else (casts, aggregations, JSON paths) throws `unmodelled_request` when
// compiled.
//
// A symbol column holds codes. Where the condition needs its texts (ordered,
// matched, joined, or compared with a text or with another table's symbols)
// it reads as the text of its code in the symbol table the request sent, as
// a cluster node translates it; compared with a code (= and IN once the
// client resolved the texts) or with a column of the same symbol table, it
// stays its code.

#include "node/engine/cell_value.hpp"
#include "node/engine/symbol_texts.hpp"
#include "node/engine/value_set.hpp"

#include "language/conditions/conditional_expression.hpp"
#include "serialization/protocol/ts/table_description.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

namespace yvo::test_node {

class row_condition
{
  public:
    // Holds for every row until a condition is required.
    row_condition() = default;
    row_condition(const row_condition &) = delete;
    row_condition & operator=(const row_condition &) = delete;
    row_condition(row_condition &&) = default;
    row_condition & operator=(row_condition &&) = default;

    // The request's table and the symbol tables it sent: the symbol columns
    // whose texts a condition required afterwards needs. A text the request
    // needs of a table it did not send throws `unmodelled_request`.
    void read_symbols(const query::ast::table_info & table, symbol_texts sent);

    // Rows must also satisfy `condition` (the constant true adds nothing).
    void require(const query::conditional_expression & condition);

    bool matches(const stored_shard & shard, std::size_t row) const;
    // Whether every row matches: no condition was required.
    bool always_holds() const { return required_.empty(); }

    // A value computed from a row (an UPDATE's new value), read by the same
    // rules as a condition's operands: compiled once, its slot given back.
    // Throws `unmodelled_request` for what a condition could not hold either.
    std::size_t add_value(const query::conditional_expression & expression);
    // Views a text into the row's own bytes, or into a text it joined: copy
    // it before the row changes or the next value is asked for.
    cell_value value_of(std::size_t slot, const stored_shard & shard, std::size_t row) const;

  private:
    enum class operation : std::uint8_t
    {
        literal,
        column,
        row_time,
        table_name,
        and_,
        or_,
        not_,
        is_null,
        equal,
        not_equal,
        less,
        less_equal,
        greater,
        greater_equal,
        in_list,
        match,
        no_match,
        arithmetic,
        negate,
        at_time_zone,
        concat,
        symbol_text,
    };

    struct node
    {
        operation kind = operation::literal;
        std::size_t left = 0;
        std::size_t right = 0;
        cell_value literal;
        // The column (`columns_`), the list (`sets_`), the pattern
        // (`patterns_`), the zone (`zones_`), the chain's operands
        // (`chains_`) or the arithmetic operation, by kind; a symbol text's
        // column, its table in `left` (`symbol_tables_`).
        std::size_t slot = 0;
    };

    // `as_text`: a symbol column met here reads as its symbols' texts.
    std::size_t compile(const query::conditional_expression & condition, bool as_text = false);
    std::size_t compile_column(const query::identifier & column, bool as_text);
    // The symbol table of a symbol column operand, else null.
    const std::string * symbol_table_of(const query::conditional_expression & operand) const;
    // Whether = or != (`in_list` false) or IN compares a symbol column's codes
    // as they are: with a code, or with a column of the same symbol table.
    bool compares_codes(const query::conditional_expression & left,
                        const query::conditional_expression & right, bool in_list) const;
    // One AND (`Tag` query::and_) or OR node over every operand of the chain
    // `condition` heads, in their order left to right.
    template <typename Tag>
    std::size_t compile_chain(operation kind, const query::conditional_expression & condition);
    std::size_t add_node(node made);
    cell_value evaluate(std::size_t index, const stored_shard & shard, std::size_t row) const;
    void bind(const stored_shard & shard) const;

    std::deque<node> nodes_;
    std::vector<std::size_t> required_;
    // Texts that literal cells view: a deque never moves them.
    std::deque<std::string> texts_;
    std::deque<value_set> sets_;
    std::deque<std::vector<std::size_t>> chains_;
    std::deque<query::regex> patterns_;
    std::vector<const date::time_zone *> zones_;
    std::vector<std::string> columns_;
    // The request's symbol columns (name, symbol table) and what it sent.
    std::map<std::string, std::string, std::less<>> symbol_columns_;
    symbol_texts sent_symbols_;
    std::vector<const std::map<std::int64_t, std::string> *> symbol_tables_;
    // The texts || joined for the row being evaluated, which its cells view;
    // dropped when the next row's evaluation begins.
    mutable std::deque<std::string> joined_;
    // The columns of the shard last read, by `columns_` position, as its
    // columns were laid out then: a held UPDATE is read again at its commit,
    // after other commits may have replaced the shard's rows (in the same
    // object) or added, renamed or dropped columns.
    mutable const stored_shard * bound_shard_ = nullptr;
    mutable std::uint64_t bound_layout_ = 0;
    mutable std::vector<const stored_column *> bound_;
};

// Whether `condition` reads aggregates (a HAVING): such a condition holds
// for a merged group, not for a row, and no node decides it alone.
bool reads_aggregates(const query::conditional_expression & condition);

// The rows of `shard` (by position) that satisfy `condition`.
std::vector<std::size_t> satisfying_rows(const stored_shard & shard, const row_condition & condition);

} // namespace yvo::test_node
