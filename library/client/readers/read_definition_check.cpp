#include "client/readers/read_definition_check.hpp"

#include "client/readers/schema_name_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace yvo::client {

std::vector<read_column> read_columns_of(const kernel::ts_root & schema)
{
    std::vector<read_column> columns;
    columns.reserve(schema.columns.size());
    for (const auto & column : schema.columns)
        columns.push_back(
            {schema_name_text(column.name), column.index, column.type, schema_name_text(column.symtable)});
    return columns;
}

namespace {

bool same_column(const read_column & a, const read_column & b) noexcept
{
    return a.name == b.name && a.index == b.index && a.type == b.type && a.symtable == b.symtable;
}

// The definitions side by side, built only when they differ.
class definitions_compared
{
  public:
    definitions_compared(std::span<const read_column> began, std::span<const read_column> now)
    {
        for (const auto & column : began)
            began_names_.insert(column.name);
        for (const auto & column : now) {
            now_by_name_.emplace(column.name, &column);
            now_by_index_.emplace(column.index, &column);
        }
        // Every column of `began` below this number is at its number still,
        // of its type, under its name or one `began` did not have.
        for (const auto & column : began) {
            const auto * at = listed_at(column.index);
            const bool kept = at != nullptr && at->type == column.type &&
                              (at->name == column.name || !began_names_.contains(at->name));
            if (!kept) first_renumbered_ = std::min(first_renumbered_, column.index);
        }
    }

    const read_column * named(std::string_view name) const
    {
        const auto found = now_by_name_.find(name);
        return found == now_by_name_.end() ? nullptr : found->second;
    }

    const read_column * listed_at(std::uint64_t index) const
    {
        const auto found = now_by_index_.find(index);
        return found == now_by_index_.end() ? nullptr : found->second;
    }

    bool began_with(std::string_view name) const { return began_names_.contains(name); }
    bool numbered_as_before(std::uint64_t index) const noexcept { return index <= first_renumbered_; }

  private:
    std::unordered_set<std::string_view> began_names_;
    std::unordered_map<std::string_view, const read_column *> now_by_name_;
    std::unordered_map<std::uint64_t, const read_column *> now_by_index_;
    std::uint64_t first_renumbered_ = std::numeric_limits<std::uint64_t>::max();
};

column_fate fate_of(const read_column & column, const definitions_compared & compared)
{
    using kind = column_fate::kind;
    if (const auto * named = compared.named(column.name)) {
        if (named->type != column.type) return {kind::retyped, {}};
        if (named->index == column.index && named->symtable == column.symtable) return {kind::kept, *named};
        return {kind::moved, *named};
    }
    const auto * at = compared.listed_at(column.index);
    const bool renamed = at != nullptr && at->type == column.type && at->symtable == column.symtable &&
                         !compared.began_with(at->name) && compared.numbered_as_before(column.index);
    return renamed ? column_fate{kind::kept, *at} : column_fate{kind::dropped, {}};
}

} // namespace

std::vector<column_fate> fates_in(std::span<const read_column> read, std::span<const read_column> began,
                                  std::span<const read_column> now)
{
    std::vector<column_fate> fates;
    fates.reserve(read.size());
    if (std::ranges::equal(began, now, same_column)) {
        // Nothing changed (the common case): each column is where it was.
        for (const auto & column : read)
            fates.push_back({column_fate::kind::kept, column});
        return fates;
    }
    const definitions_compared compared{began, now};
    for (const auto & column : read)
        fates.push_back(fate_of(column, compared));
    return fates;
}

std::optional<std::string> fate_text(const read_column & column, const column_fate & fate)
{
    switch (fate.what) {
    case column_fate::kind::kept:
        return std::nullopt;
    case column_fate::kind::moved:
        if (fate.now.index == column.index)
            return fmt::format("column '{}' has another symbol table: the table was made again", column.name);
        return fmt::format("column '{}' moved: a column before it was dropped, or the table was made again",
                           column.name);
    case column_fate::kind::dropped:
        return fmt::format("column '{}' was dropped", column.name);
    case column_fate::kind::retyped:
        return fmt::format("column '{}' changed its type", column.name);
    }
    return std::nullopt;
}

std::optional<std::string> changed_read_column(std::span<const read_column> read,
                                               std::span<const read_column> began,
                                               std::span<const read_column> now)
{
    const auto fates = fates_in(read, began, now);
    for (std::size_t i = 0; i < read.size(); ++i)
        if (auto text = fate_text(read[i], fates[i])) return text;
    return std::nullopt;
}

std::optional<std::string> changed_column(std::span<const read_column> began,
                                          std::span<const read_column> now)
{
    if (auto change = changed_read_column(began, began, now)) return change;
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

std::string reader_definition_changed_message(std::string_view table, std::string_view change)
{
    return fmt::format("The definition of table '{}' changed since the reader was made ({}): the reader "
                       "reads its columns by the names it was made with, and hands out none of this read's "
                       "rows. Make the reader again.",
                       table, change);
}

} // namespace yvo::client
