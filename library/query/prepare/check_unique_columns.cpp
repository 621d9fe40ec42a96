#include "query/prepare/check_unique_columns.hpp"

#include <fmt/format.h>

#include <map>

namespace yvo {

std::string humanize_index(std::size_t index)
{
    const std::size_t ordinal = index + 1;
    const char * suffix = ordinal == 1 ? "st" : ordinal == 2 ? "nd" : ordinal == 3 ? "rd" : "th";
    return fmt::format("{}{}", ordinal, suffix);
}

} // namespace yvo

namespace yvo::query {

check_unique_columns::check_unique_columns(std::span<const column_description> columns,
                                           std::vector<std::string> & trace)
    : trace_{trace}
{
    names_.reserve(columns.size());
    for (const auto & column : columns)
        names_.emplace_back(column.name);
}

check_unique_columns::check_unique_columns(std::span<const column_description> added,
                                           std::span<const std::string> dropped,
                                           std::vector<std::string> & trace)
    : check_unique_columns{added, trace}
{
    names_.insert(names_.end(), dropped.begin(), dropped.end());
}

check_unique_columns::check_unique_columns(std::span<const std::string> listed,
                                           std::vector<std::string> & trace)
    : names_{listed.begin(), listed.end()}, trace_{trace}
{
}

yvo_error_t check_unique_columns::execute() const
{
    std::map<std::string_view, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < names_.size(); ++i)
        positions[names_[i]].push_back(i);

    bool repeated = false;
    for (const auto & [name, at] : positions) {
        if (at.size() < 2) continue;
        std::string leading;
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            if (i != 0) leading += ", ";
            leading += humanize_index(at[i]);
        }
        const auto ordinals = fmt::format("{} and {}", leading, humanize_index(at.back()));
        trace_.push_back(fmt::format("The {} columns are the same ('{}').", ordinals, name));
        repeated = true;
    }
    return repeated ? yvo_e_invalid_query : yvo_e_ok;
}

} // namespace yvo::query
