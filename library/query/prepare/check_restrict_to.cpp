#include "query/prepare/check_restrict_to.hpp"

#include "language/parse/reserved.hpp"
#include "records/aggregation/aggregation_type.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace yvo::query {

namespace {

std::string_view upper_type_name(kernel::column_type type) noexcept
{
    switch (static_cast<std::uint8_t>(type)) {
    case 0:
        return "DOUBLE";
    case 1:
        return "BLOB";
    case 2:
        return "INT64";
    case 3:
        return "TIMESTAMP";
    case 4:
        return "STRING";
    case 5:
        return "SYMBOL";
    default:
        return "UNKNOWN";
    }
}

bool suits(kernel::column_type type, kernel::restriction_type kind) noexcept
{
    using enum kernel::restriction_type;
    switch (static_cast<std::uint8_t>(type)) {
    case 0:
    case 2:
    case 3:
        return true;
    case 1:
    case 4:
    case 5:
        return kind == first || kind == last;
    default:
        return false;
    }
}

std::string_view kind_name(kernel::restriction_type kind) noexcept
{
    const auto name = aggregation_name(static_cast<aggregation_type>(kind));
    return name.empty() ? std::string_view{"unknown"} : name;
}

} // namespace

yvo_error_t check_restrict_to(prerequest & prepared)
{
    const auto & clause = prepared.restrict_to;
    auto & errors = prepared.errors;
    std::optional<kernel::column_type> previous;
    for (const auto & [key, table] : prepared.tables) {
        const auto & columns = table.table_columns.columns;
        const auto restricted = columns.find(clause.column.name);
        if (restricted == columns.end()) {
            errors.append_error("Cannot find column '{}' in table '{}'.", clause.column.name, key.name);
            return yvo_e_column_not_found;
        }
        const auto type = restricted->second.type;
        if (!suits(type, clause.restriction)) {
            errors.append_error("Incompatible type {} for restriction {}.", upper_type_name(type),
                                kind_name(clause.restriction));
            return yvo_e_incompatible_type;
        }
        for (const auto & special : {reserved::identifier::table, reserved::identifier::timestamp}) {
            if (std::ranges::find(clause.by_columns, special) != clause.by_columns.end()) continue;
            errors.append_error("RESTRICT TO doesn't include '{}' special column.", special);
            return yvo_e_not_implemented;
        }
        for (const auto & listed : clause.by_columns) {
            if (!listed.name.empty() && listed.name.front() == '$') continue;
            if (columns.contains(listed.name)) continue;
            errors.append_error("Cannot find column '{}' in table '{}'.", listed.name, key.name);
            return yvo_e_column_not_found;
        }
        if (previous && *previous != type) {
            errors.append_error("Restriction columns with different types.");
            return yvo_e_incompatible_type;
        }
        previous = type;
    }
    return yvo_e_ok;
}

} // namespace yvo::query
