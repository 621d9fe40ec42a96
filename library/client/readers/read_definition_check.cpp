#include "client/readers/read_definition_check.hpp"

#include "client/readers/schema_name_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::client {

std::vector<read_column> read_columns_of(const kernel::ts_root & schema)
{
    std::vector<read_column> columns;
    columns.reserve(schema.columns.size());
    for (const auto & column : schema.columns)
        columns.push_back({schema_name_text(column.name), column.index, column.type});
    return columns;
}

std::optional<std::string> changed_read_column(std::span<const read_column> read,
                                               std::span<const read_column> now)
{
    for (const auto & column : read) {
        const auto listed =
            std::ranges::find_if(now, [&](const read_column & c) { return c.index == column.index; });
        if (listed == now.end()) return fmt::format("column '{}' was dropped", column.name);
        if (listed->type != column.type) return fmt::format("column '{}' changed its type", column.name);
    }
    return std::nullopt;
}

std::optional<std::string> changed_column(std::span<const read_column> began,
                                          std::span<const read_column> now)
{
    if (auto change = changed_read_column(began, now)) return change;
    for (const auto & column : now) {
        const auto listed =
            std::ranges::find_if(began, [&](const read_column & c) { return c.index == column.index; });
        if (listed == began.end()) return fmt::format("column '{}' was added", column.name);
        if (listed->name != column.name)
            return fmt::format("column '{}' was renamed '{}'", listed->name, column.name);
    }
    return std::nullopt;
}

std::string definition_changed_message(std::string_view table, std::string_view change)
{
    return fmt::format("The definition of table '{}' changed during the read ({}): rows read before and "
                       "after the change are not handed out together. Read again.",
                       table, change);
}

} // namespace yvo::client
