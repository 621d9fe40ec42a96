#pragma once

// The WHERE conditions and SET values of the write road's DELETE and
// UPDATE, with their text and their meaning over a row, as the reference
// gives it: a comparison with NULL is neither true nor false and keeps no
// row, NOT of it neither; IS [NOT] NULL is never unknown; a value computed
// from a NULL cell is NULL (a NULL text joins to NULL).

#include "soak/writes/cells.hpp"

#include <string>
#include <vector>

namespace yvo::soak::writes {

enum class truth : std::uint8_t
{
    yes,
    no,
    unknown,
};

struct condition
{
    enum class form : std::uint8_t
    {
        equal,
        not_equal,
        less,
        greater,
        is_null,
        is_not_null,
        both,
        either,
        negated,
    };
    form shape = form::is_null;
    // Of a comparison and a NULL test.
    std::string column;
    cell literal;
    // Of both (AND), either (OR) and negated (NOT).
    std::vector<condition> parts;
};

std::string condition_text(const condition & c);
// The columns the condition names, in order, with repeats.
void named_columns(const condition & c, std::vector<std::string> & out);
// `value_of` gives the cell of a named column in the row under test.
template <typename Lookup> truth evaluate(const condition & c, const Lookup & value_of);

// One `column = value` of an UPDATE. The value is a literal, a bare column
// (refused for every type), or a column (the assigned one or another)
// joined with a literal by an operator:
// `source + k`, `source * k`, `source || k`, `source > k`, or, as a user
// writes it too, the literal first. The literal and the column may be of
// any kind: the value's kind follows from theirs, as the reference gives
// it (an integer with an integer an integer, with a double a double; ||
// joins strings and integers into a string; a NULL operand makes NULL;
// other kinds give no value, and a comparison is no value a column holds).
struct assignment
{
    enum class form : std::uint8_t
    {
        literal,
        add,
        multiply,
        join,
        greater,
        bare,
    };
    std::string column;
    form shape = form::literal;
    cell operand;
    // The column the value reads; empty: `column` itself.
    std::string source;
    bool literal_first = false;

    const std::string & read_column() const { return source.empty() ? column : source; }
};

std::string assignment_text(const assignment & a);

// The kind of an assignment's value in a table whose column `read_column()`
// is of `source` kind (unused for a literal).
enum class value_kind : std::uint8_t
{
    null,
    int64,
    double_,
    string,
    timestamp,
    // The kinds do not combine, or a comparison: refused.
    none,
};
value_kind kind_of_value(const assignment & a, column_kind source);
// Whether a column of `column` kind takes a value of `value` kind: NULL
// everywhere, an integer in a DOUBLE column too.
bool column_takes(column_kind column, value_kind value);
// The cell the assignment gives a row whose source cell is `before`, in a
// column of `target` kind (that takes the value's kind).
cell assigned(const assignment & a, const cell & before, column_kind target);

// ---

truth compare_cells(condition::form shape, const cell & value, const cell & literal);

template <typename Lookup> truth evaluate(const condition & c, const Lookup & value_of)
{
    using enum condition::form;
    switch (c.shape) {
    case is_null:
        return value_of(c.column) ? truth::no : truth::yes;
    case is_not_null:
        return value_of(c.column) ? truth::yes : truth::no;
    case both: {
        truth out = truth::yes;
        for (const auto & part : c.parts) {
            const auto t = evaluate(part, value_of);
            if (t == truth::no) return truth::no;
            if (t == truth::unknown) out = truth::unknown;
        }
        return out;
    }
    case either: {
        truth out = truth::no;
        for (const auto & part : c.parts) {
            const auto t = evaluate(part, value_of);
            if (t == truth::yes) return truth::yes;
            if (t == truth::unknown) out = truth::unknown;
        }
        return out;
    }
    case negated: {
        const auto t = evaluate(c.parts.front(), value_of);
        return t == truth::unknown ? t : t == truth::yes ? truth::no : truth::yes;
    }
    default:
        return compare_cells(c.shape, value_of(c.column), c.literal);
    }
}

} // namespace yvo::soak::writes
