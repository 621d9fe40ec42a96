#include "query/finalize/raw_chunks.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/columns/result_kind_rules.hpp"

namespace yvo::query::raw_rows {

const table_rows * rows_of(const intermediate_results & results, const std::string & table)
{
    const auto found = results.raw_results.find(yvo::alias<>{{}, table});
    return found == results.raw_results.end() ? nullptr : &found->second;
}

std::optional<column_shape> shape_of(const intermediate_results & results, const identifier & id)
{
    if (results.tables != nullptr) {
        if (const auto table = results.tables->find(yvo::alias<>{{}, id.qualifier});
            table != results.tables->end()) {
            const auto & columns = table->second.table_columns.columns;
            if (const auto column = columns.find(id.name); column != columns.end()) {
                const kernel::column_info & info = column->second;
                if (info.index == row_identifier_index)
                    return column_shape{yvo_query_result_string, info.index, true};
                return column_shape{kind_of_column_type(info.type), info.index, false};
            }
        }
    }
    if (id.name == reserved::identifier::rowid.name)
        return column_shape{yvo_query_result_string, row_identifier_index, true};
    return std::nullopt;
}

std::size_t row_count(const table_rows & raw) noexcept
{
    std::size_t rows = 0;
    for (const auto & rows_of_chunk : raw.buckets)
        rows += rows_of_chunk.offsets.size();
    return rows;
}

} // namespace yvo::query::raw_rows
