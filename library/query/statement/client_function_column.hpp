#pragma once

#include "language/parse/client_function.hpp"
#include "query_results/columns/timeline_layout.hpp"
#include "query_results/columns/timestamped_column.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

// One output item with its values for one table; the column is shared with
// whoever else holds it. With a layout, the column holds only its own rows
// and stands for its layout on that timeline (timeline_layout.hpp): PIVOT's
// columns reach row building so, each laid out only while its cells are
// written, and a reader that wants the rows themselves calls lay_out first.
struct client_function_column
{
    client_function_column() = default;
    client_function_column(client_function item, std::shared_ptr<timestamped_column> values,
                           std::shared_ptr<const timeline> stands_on = nullptr)
        : function{std::move(item)}, column{std::move(values)}, layout{std::move(stands_on)}
    {
    }

    client_function function;
    std::shared_ptr<timestamped_column> column;
    std::shared_ptr<const timeline> layout;

    // The rows the item has: those of its layout when it stands for one.
    std::size_t rows() const noexcept
    {
        if (layout) return layout->size();
        return column ? column->size() : 0;
    }

    // Replaces the column by a laid out copy of its own, the shared one
    // left as it is; nothing for a column without a layout.
    void lay_out()
    {
        if (!layout) return;
        if (column) column = std::make_shared<timestamped_column>(laid_out_copy(*column, *layout));
        layout.reset();
    }
};

// What finalization hands to row building: per table name, in name order,
// that table's output columns.
using client_function_columns = std::map<std::string, std::vector<client_function_column>>;

// Lays out every item that stands for its layout, for a reader of its rows.
inline void lay_out_items(client_function_columns & output)
{
    for (auto & [table, columns] : output)
        for (client_function_column & entry : columns)
            entry.lay_out();
}

} // namespace yvo::query
