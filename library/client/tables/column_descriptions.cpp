#include "client/tables/column_descriptions.hpp"

#include "records/aggregation/final_result.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "util/printable_ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace yvo::client {

bool is_timestamp_column(const char * name) noexcept
{
    return name != nullptr && std::string_view{name} == timestamp_column_name;
}

namespace {

constexpr std::uint8_t last_column_type = 5;

// How each kind of record reads: its name (null for none), the low byte of
// its type, and its symbol table name (none, or the text to check).
const char * name_of(const yvo_ts_column_info_t & column) noexcept
{
    return column.name;
}
const char * name_of(const yvo_ts_column_info_ex_t & column) noexcept
{
    return column.name;
}
const char * name_of(const query::column_description & column) noexcept
{
    return column.name.c_str();
}

std::uint8_t type_of(const yvo_ts_column_info_t & column) noexcept
{
    return static_cast<std::uint8_t>(column.type);
}
std::uint8_t type_of(const yvo_ts_column_info_ex_t & column) noexcept
{
    return static_cast<std::uint8_t>(column.type);
}
std::uint8_t type_of(const query::column_description & column) noexcept
{
    return static_cast<std::uint8_t>(column.type);
}

std::optional<std::string_view> symtable_of(const yvo_ts_column_info_t &) noexcept
{
    return std::nullopt;
}
// An empty text is no symbol table.
std::optional<std::string_view> symtable_of(const yvo_ts_column_info_ex_t & column) noexcept
{
    if (column.symtable == nullptr || *column.symtable == '\0') return std::nullopt;
    return std::string_view{column.symtable};
}
// A present but empty name is checked, and fails as empty.
std::optional<std::string_view> symtable_of(const query::column_description & column) noexcept
{
    if (!column.symtable) return std::nullopt;
    return std::string_view{*column.symtable};
}

yvo_error_t reserved(std::string_view name, error_trace & trace)
{
    trace.push_back(fmt::format("Got reserved column '{}'.", name));
    return yvo_e_reserved_alias;
}

// A name of a column or of a symbol table: not empty, not reserved.
yvo_error_t check_name(std::string_view name, error_trace & trace)
{
    if (name.empty()) return yvo_e_invalid_argument;
    if (name.starts_with('$') || name.starts_with("..")) return reserved(name, trace);
    return yvo_e_ok;
}

std::string_view text_of(const char * name) noexcept
{
    return name == nullptr ? std::string_view{} : name;
}

// The name with its terminating zero; the caller's text ends with one.
boost::asio::const_buffer with_zero(std::string_view name) noexcept
{
    return {name.data(), name.size() + 1};
}

std::string_view name_view(const boost::asio::const_buffer & name) noexcept
{
    return {static_cast<const char *>(name.data()), name.size()};
}

template <typename Record>
column_descriptions make_descriptions(std::span<const Record> columns, error_trace & trace)
{
    bool seen_timestamp = false;
    for (const auto & column : columns) {
        if (!is_timestamp_column(name_of(column))) continue;
        if (type_of(column) != yvo_ts_column_timestamp) {
            trace.push_back(fmt::format("The type of the reserved column '{}' must be TIMESTAMP.",
                                        timestamp_column_name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        if (seen_timestamp) {
            trace.push_back(fmt::format("The reserved column '{}' must be unique.", timestamp_column_name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        seen_timestamp = true;
    }

    std::vector<kernel::column_description> result;
    result.reserve(columns.size());
    for (const auto & column : columns) {
        const std::uint8_t type = type_of(column);
        if (type > last_column_type) return tl::unexpected{yvo_e_invalid_argument};
        if (is_timestamp_column(name_of(column))) continue;
        const std::string_view name = text_of(name_of(column));
        if (const auto code = check_name(name, trace)) return tl::unexpected{code};
        const auto symtable = symtable_of(column);
        if (symtable) {
            if (const auto code = check_name(*symtable, trace)) return tl::unexpected{code};
            if (!symbol_table_names::valid_new_table_name(*symtable)) {
                trace.push_back(fmt::format("Got symbol table name '{}' holding a full stop or a zero byte.",
                                            printable_ascii_string{*symtable}));
                return tl::unexpected{yvo_e_invalid_argument};
            }
        }
        if (type == yvo_ts_column_symbol && !symtable) {
            trace.push_back(fmt::format("Expected symbol table name for column '{}'.", name));
            return tl::unexpected{yvo_e_invalid_argument};
        }
        if (type != yvo_ts_column_symbol && symtable) return tl::unexpected{yvo_e_invalid_argument};
        kernel::column_description description;
        description.name = with_zero(name);
        description.type = static_cast<kernel::column_type>(type);
        if (symtable) description.symtable = boost::asio::const_buffer{symtable->data(), symtable->size()};
        result.push_back(description);
    }

    std::vector<std::string_view> names;
    names.reserve(result.size());
    for (const auto & description : result)
        names.push_back(name_view(description.name));
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        return tl::unexpected{yvo_e_invalid_argument};
    return result;
}

} // namespace

column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_t> columns,
                                             error_trace & trace)
{
    return make_descriptions(columns, trace);
}

column_descriptions make_column_descriptions(std::span<const yvo_ts_column_info_ex_t> columns,
                                             error_trace & trace)
{
    return make_descriptions(columns, trace);
}

column_descriptions make_column_descriptions(std::span<const query::column_description> columns,
                                             error_trace & trace)
{
    return make_descriptions(columns, trace);
}

tl::expected<std::vector<column_name_pair>, yvo_error_t>
make_column_renamings(std::span<const column_renaming> renamings, error_trace & trace)
{
    std::vector<column_name_pair> result;
    result.reserve(renamings.size());
    for (const auto & renaming : renamings) {
        const std::string_view old_name = renaming.old_name;
        if (old_name.empty()) return tl::unexpected{yvo_e_invalid_argument};
        // "$timestamp" and the other "$" names exist and may be renamed.
        if (old_name.starts_with("..")) return tl::unexpected{reserved(old_name, trace)};
        if (const auto code = check_name(renaming.new_name, trace)) return tl::unexpected{code};
        result.push_back({with_zero(old_name), with_zero(renaming.new_name)});
    }
    return result;
}

tl::expected<std::vector<boost::asio::const_buffer>, yvo_error_t>
make_column_names_buffers(std::span<const std::string> names, error_trace & trace)
{
    std::vector<boost::asio::const_buffer> result;
    result.reserve(names.size());
    for (const auto & name : names) {
        if (const auto code = check_name(name, trace)) return tl::unexpected{code};
        result.push_back(with_zero(name));
    }
    return result;
}

tl::expected<std::vector<aggregate_input>, yvo_error_t>
transform_aggregate_input(std::span<const aggregation::final_result> inputs)
{
    std::vector<aggregate_input> result;
    result.reserve(inputs.size());
    for (const auto & input : inputs) {
        if (input.type == yvo::aggregation_type::none) return tl::unexpected{yvo_e_invalid_argument};
        const auto & begin = input.range_begin;
        const auto & end = input.range_end;
        const bool reversed =
            end.tv_sec < begin.tv_sec || (end.tv_sec == begin.tv_sec && end.tv_nsec < begin.tv_nsec);
        if (reversed) return tl::unexpected{yvo_e_invalid_argument};
        result.push_back({time::interval{begin, end}, input.type});
    }
    return result;
}

} // namespace yvo::client
