#include "client/tables/column_descriptions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace yvo::client {

bool is_timestamp_column(const char * name) noexcept
{
    return name != nullptr && std::string_view{name} == timestamp_column_name;
}

namespace {

constexpr std::uint32_t last_column_type = 5;

const char * symtable_of(const yvo_ts_column_info_t &) noexcept { return nullptr; }
const char * symtable_of(const yvo_ts_column_info_ex_t & column) noexcept { return column.symtable; }

// A name of a column or of a symbol table: present, not empty, not reserved.
yvo_error_t check_name(const char * name, error_trace & trace)
{
    if (name == nullptr || *name == '\0') return yvo_e_invalid_argument;
    const std::string_view text{name};
    if (text.starts_with('$') || text.starts_with("..")) {
        trace.push_back(fmt::format("Got reserved column '{}'.", text));
        return yvo_e_reserved_alias;
    }
    return yvo_e_ok;
}

template <typename Record>
column_descriptions make_descriptions(std::span<const Record> columns, error_trace & trace)
{
    bool seen_timestamp = false;
    for (const auto & column : columns) {
        if (!is_timestamp_column(column.name)) continue;
        if (column.type != yvo_ts_column_timestamp) {
            trace.push_back(fmt::format("The type of the reserved column '{}' must be TIMESTAMP.", column.name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        if (seen_timestamp) {
            trace.push_back(fmt::format("The reserved column '{}' must be unique.", column.name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        seen_timestamp = true;
    }

    std::vector<kernel::column_description> result;
    result.reserve(columns.size());
    for (const auto & column : columns) {
        // Compared unsigned: the uninitialized type (-1) is refused too.
        if (static_cast<std::uint32_t>(column.type) > last_column_type) return tl::unexpected{yvo_e_invalid_argument};
        if (is_timestamp_column(column.name)) continue;
        if (const auto code = check_name(column.name, trace)) return tl::unexpected{code};
        const char * symtable = symtable_of(column);
        const bool has_symtable = symtable != nullptr && *symtable != '\0';
        if (has_symtable) {
            if (const auto code = check_name(symtable, trace)) return tl::unexpected{code};
        }
        if (column.type == yvo_ts_column_symbol && !has_symtable) {
            trace.push_back(fmt::format("Expected symbol table name for column '{}'.", column.name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        if (column.type != yvo_ts_column_symbol && has_symtable) return tl::unexpected{yvo_e_invalid_argument};
        kernel::column_description description;
        description.name = boost::asio::const_buffer{column.name, std::strlen(column.name) + 1};
        description.type = static_cast<kernel::column_type>(column.type);
        if (has_symtable) description.symtable = boost::asio::const_buffer{symtable, std::strlen(symtable)};
        result.push_back(description);
    }

    auto names = result;
    std::sort(names.begin(), names.end(), [](const auto & a, const auto & b) {
        return std::string_view{static_cast<const char *>(a.name.data()), a.name.size()} <
               std::string_view{static_cast<const char *>(b.name.data()), b.name.size()};
    });
    const auto repeated = std::adjacent_find(names.begin(), names.end(), [](const auto & a, const auto & b) {
        return a.name.size() == b.name.size() && std::memcmp(a.name.data(), b.name.data(), a.name.size()) == 0;
    });
    if (repeated != names.end()) return tl::unexpected{yvo_e_invalid_argument};
    return result;
}

} // namespace

column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_t> columns, error_trace & trace)
{
    return make_descriptions(columns, trace);
}

column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_ex_t> columns,
                                             error_trace & trace)
{
    return make_descriptions(columns, trace);
}

} // namespace yvo::client
