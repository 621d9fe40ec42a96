#pragma once

// The kind of value an UPDATE's computed value gives in the rows of one
// table, as the nodes compute it: an int64 with an int64 stays an int64,
// with a double it is a double; a time plus or minus a time (a span from the
// epoch) is a time; || joins texts and int64s into a text;
// negation keeps a number's kind; a NULL operand makes the value NULL.
// Operands of other kinds give no value at all: a node would store NULL in
// every row the statement changes. The client knows every column's type,
// so such a value, and one of another kind than its column's, is refused
// before anything is sent rather than writing NULL over the rows.

#include "language/conditions/conditional_expression.hpp"
#include "records/tables/column_type.hpp"
#include "serialization/protocol/ts/table_description.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

enum class update_value_kind : std::uint8_t
{
    null,
    integer,
    number,
    timestamp,
    text,
    // The operands' kinds do not combine (a timestamp plus an integer).
    no_value,
    // Not told here (a literal set, a pattern): the statement's other checks
    // and the nodes decide.
    unknown,
};

struct derived_update_value
{
    update_value_kind kind = update_value_kind::unknown;
    // Of `no_value`: the operation that cannot be computed and why, as "+
    // takes numbers or two timestamps, not a timestamp and an integer".
    std::string reason;
};

// The kind of `value` in the rows of a table of `columns`; a column the
// table lacks is `unknown` (the structural checks refuse it first).
derived_update_value derive_update_value_kind(const conditional_expression & value,
                                              const ast::table_info & columns);

// Whether a column of `type` stores a value of `kind`: NULL and the kinds
// not told go everywhere, an integer into a DOUBLE column too.
bool update_column_takes(kernel::column_type type, update_value_kind kind) noexcept;

// How a column type is named in the refusal of a value of another kind,
// and the values it takes: "INT64" and "integers", "DOUBLE" and "numbers",
// "TIMESTAMP", "BLOB", "STRING", "SYMBOL" and theirs; none for a type the
// library does not know.
struct update_column_words
{
    std::string_view type;
    std::string_view takes;
};
std::optional<update_column_words> words_of_update_column(kernel::column_type type) noexcept;

// "an integer", "a double", "a timestamp", "a string", "NULL".
std::string_view update_value_kind_words(update_value_kind kind) noexcept;

} // namespace yvo::query
