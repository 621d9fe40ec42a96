#pragma once

// How the raw rows the nodes returned for a table are read: the rows of one
// table, what one of its columns reads from each chunk, and the chunk's
// values of one kind. Shared by the result-column builder and the one-pass
// publication of plain rows, so that both read every chunk the same way.

#include "language/parse/identifier.hpp"
#include "query/statement/intermediate_results.hpp"

#include <yvo/query_result.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace yvo::query::raw_rows {

using table_rows = protocol::ts::evaluate_select_result;
using chunk = protocol::ts::detail::bucket_result;

template <typename T> using chunk_vector = std::vector<T, tbb::scalable_allocator<T>>;

// The column index of the row identifier ($rowid).
inline constexpr auto row_identifier_index = static_cast<kernel::ts_column_index>(-2);

// What a column reads from the chunks: its value kind, and whether it is the
// row-identifier column (int64 data turned into "bkt.{base}.index.{value}").
struct column_shape
{
    yvo_query_result_value_type_t kind = yvo_query_result_none;
    kernel::ts_column_index index = 0;
    bool row_identifier = false;
};

// The raw rows filed under the table's name; null when there are none.
const table_rows * rows_of(const intermediate_results & results, const std::string & table);

// The column `id` names in its qualifier's table, or the row identifier;
// nothing when the table has no such column.
std::optional<column_shape> shape_of(const intermediate_results & results, const identifier & id);

// The chunk's values of one alternative, or null when the chunk carries none
// of that kind for every one of its rows.
template <typename Values> const Values * chunk_values(const chunk & rows, kernel::ts_column_index index)
{
    const auto found = rows.values.find(index);
    if (found == rows.values.end()) return nullptr;
    const auto * values = std::get_if<Values>(&found->second);
    if (values == nullptr || values->size() < rows.offsets.size()) return nullptr;
    return values;
}

// The rows of every chunk.
std::size_t row_count(const table_rows & raw) noexcept;

} // namespace yvo::query::raw_rows
