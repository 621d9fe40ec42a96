// The time-series table functions of the flat interface: each checks its
// arguments and the table's name, then hands the work to the client's table
// operations, inside the stabilized call frame.

#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/tables/column_descriptions.hpp"
#include "client/tables/table_checks.hpp"
#include "client/tables/ts_alter.hpp"
#include "client/tables/ts_columns.hpp"
#include "client/tables/ts_corrupt.hpp"
#include "client/tables/ts_create.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/bucket_names.hpp"
#include "time/time_text.hpp"

#include <yvo/ts.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using yvo::api_exception;
using yvo::client::node_client_base;

template <typename... Args>
[[noreturn]] void throw_invalid(fmt::format_string<Args...> text, Args &&... arguments)
{
    throw api_exception(yvo_e_invalid_argument, yvo::log::level::error, text,
                        std::forward<Args>(arguments)...);
}

// The table-name check: the alias check under the label "table".
yvo::alias<> checked_table(const char * name)
{
    return yvo::api::validate_unreserved_alias_string(name, "table");
}

yvo::alias<> checked_alias(const char * name)
{
    return yvo::api::validate_unreserved_alias_string(name, "alias");
}

// A new table's name: a table name that does not begin with '$'.
yvo::alias<> checked_new_table(const char * name)
{
    auto table = checked_table(name);
    if (table.name.front() == '$')
        throw api_exception(yvo_e_reserved_alias, yvo::log::level::error, "Got reserved table name '{}'.",
                            table.name);
    return table;
}

template <typename Record>
std::span<const Record> checked_new_columns(const Record * columns, std::uint64_t count,
                                            std::uint64_t shard_size)
{
    if (columns == nullptr && count > 0) throw_invalid("Got NULL {} with size > 0", "columns info");
    if (shard_size == 0) throw_invalid("{} must be strictly positive", "shard size");
    return {columns, static_cast<std::size_t>(count)};
}

// A creation refused for its columns fails with the column checks' message;
// where they leave none, an empty or repeated name is named here.
template <typename Record> yvo_error_t explained_creation(yvo_error_t code, std::span<const Record> columns)
{
    if (code != yvo_e_invalid_argument && code != yvo_e_reserved_alias) return code;
    yvo::client::error_trace trace;
    const auto descriptions = yvo::client::make_column_descriptions(columns, trace);
    if (descriptions || descriptions.error() != code) return code;
    if (!trace.empty()) throw api_exception(code, yvo::log::level::error, "{}", trace.back());
    std::vector<std::pair<std::string_view, std::size_t>> names;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == nullptr || columns[i].name[0] == '\0')
            throw_invalid("Got empty name in columns info[{}]", i);
        if (const auto type = static_cast<std::uint8_t>(columns[i].type); type > yvo_ts_column_symbol)
            throw_invalid("Got unknown type {} in columns info[{}]", static_cast<int>(columns[i].type), i);
        names.emplace_back(columns[i].name, i);
    }
    std::ranges::sort(names);
    const auto twice = std::ranges::adjacent_find(names, {}, [](const auto & n) { return n.first; });
    if (twice != names.end())
        throw_invalid("Got column name '{}' more than once in columns info ([{}] and [{}])", twice->first,
                      twice->second, std::next(twice)->second);
    return code;
}

std::chrono::seconds checked_ttl(std::uint64_t ttl)
{
    if (ttl % 1000 != 0) throw_invalid("{} must be rounded to seconds", "ttl");
    return std::chrono::seconds{static_cast<std::int64_t>(ttl / 1000)};
}

// A millisecond count beyond the signed range stays out of range.
std::chrono::milliseconds shard_duration(std::uint64_t shard_size)
{
    return std::chrono::milliseconds{static_cast<std::int64_t>(shard_size)};
}

// The code of the time-series check when it is a failure, else 0.
yvo_error_t require_timeseries(node_client_base & handle, const yvo::alias<> & table)
{
    const auto code = yvo::client::require_timeseries_table(handle, table);
    return yvo::client::is_failure(code) ? code : yvo_e_ok;
}

template <typename Record>
yvo_error_t insert_columns(yvo_handle_t handle, std::string_view function, const char * name,
                           const Record * columns, std::uint64_t count) noexcept
{
    return yvo::api::with_handle_stabilized(handle, function, [&](node_client_base & client) {
        const auto table = checked_alias(name);
        if (columns == nullptr || count == 0) throw_invalid("Got zero {}", "column names");
        if (const auto code = require_timeseries(client, table)) return code;
        return yvo::client::ts_insert_columns(
            client, table, std::span<const Record>{columns, static_cast<std::size_t>(count)});
    });
}

template <typename Read>
yvo_error_t get_metadata(yvo_handle_t handle, std::string_view function, const char * name,
                         yvo_ts_metadata_t ** metadata, Read read) noexcept
{
    return yvo::api::with_handle_stabilized(handle, function, [&](node_client_base & client) {
        const auto table = checked_alias(name);
        const auto out = yvo::api::validate_out_param(metadata, "ts info", nullptr);
        if (const auto code = require_timeseries(client, table)) return code;
        return read(client, table, *out.get());
    });
}

template <typename Record>
yvo_error_t list_columns(yvo_handle_t handle, std::string_view function, const char * name, Record ** columns,
                         std::uint64_t * count) noexcept
{
    return yvo::api::with_handle_stabilized(handle, function, [&](node_client_base & client) {
        const auto columns_out = yvo::api::validate_out_param(columns, "columns info", nullptr);
        const auto count_out = yvo::api::validate_out_param(count, "column count", 0);
        const auto table = checked_alias(name);
        if (const auto code = require_timeseries(client, table)) return code;
        return yvo::client::ts_list_columns(client, table, *columns_out.get(), *count_out.get());
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_ts_create(yvo_handle_t handle, const char * name, uint64_t shard_size,
                          const yvo_ts_column_info_t * columns, uint64_t column_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_create", [&](node_client_base & client) {
        const auto table = checked_new_table(name);
        const auto checked = checked_new_columns(columns, column_count, shard_size);
        return explained_creation(yvo::client::ts_create(client, table, shard_duration(shard_size),
                                                         std::chrono::seconds{0}, checked, false),
                                  checked);
    });
}

yvo_error_t yvo_ts_create_ex(yvo_handle_t handle, const char * name, uint64_t shard_size,
                             const yvo_ts_column_info_ex_t * columns, uint64_t column_count, uint64_t ttl)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_create_ex", [&](node_client_base & client) {
        const auto table = checked_new_table(name);
        const auto checked = checked_new_columns(columns, column_count, shard_size);
        const auto seconds = checked_ttl(ttl);
        // The extended records' creation refuses a shard size out of range
        // without a word: the caller is told what the range is.
        if (!yvo::client::valid_shard_size(shard_duration(shard_size)))
            throw_invalid("shard size must be within range [1, {}] milliseconds",
                          yvo::client::max_shard_size_ms);
        return explained_creation(
            yvo::client::ts_create(client, table, shard_duration(shard_size), seconds, checked, false),
            checked);
    });
}

yvo_error_t yvo_ts_insert_columns(yvo_handle_t handle, const char * name,
                                  const yvo_ts_column_info_t * columns, uint64_t column_count)
{
    return insert_columns(handle, "yvo_ts_insert_columns", name, columns, column_count);
}

yvo_error_t yvo_ts_insert_columns_ex(yvo_handle_t handle, const char * name,
                                     const yvo_ts_column_info_ex_t * columns, uint64_t column_count)
{
    return insert_columns(handle, "yvo_ts_insert_columns_ex", name, columns, column_count);
}

yvo_error_t yvo_ts_get_metadata(yvo_handle_t handle, const char * name, yvo_ts_metadata_t ** metadata)
{
    return get_metadata(handle, "yvo_ts_get_metadata", name, metadata,
                        [](node_client_base & client, const yvo::alias<> & table, yvo_ts_metadata_t *& out) {
                            return yvo::client::ts_get_metadata(client, table, out);
                        });
}

yvo_error_t yvo_ts_get_table_metadata_cached(yvo_handle_t handle, const char * name,
                                             yvo_ts_metadata_t ** metadata)
{
    return get_metadata(handle, "yvo_ts_get_table_metadata_cached", name, metadata,
                        [](node_client_base & client, const yvo::alias<> & table, yvo_ts_metadata_t *& out) {
                            return yvo::client::ts_get_cached_metadata(client, table, out);
                        });
}

yvo_error_t yvo_ts_get_shard_size(yvo_handle_t handle, const char * name, uint64_t * shard_size)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_get_shard_size", [&](node_client_base & client) {
        const auto table = checked_alias(name);
        const auto out = yvo::api::validate_out_param(shard_size, "shard size", 0);
        if (const auto code = require_timeseries(client, table)) return code;
        return yvo::client::ts_get_shard_size(client, table, *out.get());
    });
}

yvo_error_t yvo_ts_set_ttl(yvo_handle_t handle, const char * name, uint64_t ttl)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_set_ttl", [&](node_client_base & client) {
        const auto table = checked_alias(name);
        return yvo::client::code_of(yvo::client::ts_set_ttl(client, table, checked_ttl(ttl)));
    });
}

yvo_error_t yvo_ts_list_columns(yvo_handle_t handle, const char * name, yvo_ts_column_info_t ** columns,
                                uint64_t * column_count)
{
    return list_columns(handle, "yvo_ts_list_columns", name, columns, column_count);
}

yvo_error_t yvo_ts_list_columns_ex(yvo_handle_t handle, const char * name, yvo_ts_column_info_ex_t ** columns,
                                   uint64_t * column_count)
{
    return list_columns(handle, "yvo_ts_list_columns_ex", name, columns, column_count);
}

yvo_error_t yvo_ts_get_shards(yvo_handle_t handle, const char * name, int64_t ** shards,
                              uint64_t * shard_count)
{
    // The frame checks the handle before anything touches it.
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_get_shards", [&](node_client_base & client) {
        const auto shards_out = yvo::api::validate_out_param(shards, "shards", nullptr);
        const auto count_out = yvo::api::validate_out_param(shard_count, "shards count", 0);
        const auto table = checked_alias(name);
        if (const auto code = require_timeseries(client, table)) return code;
        const auto code = yvo::client::ts_get_shards(client, table, *shards_out.get(), *count_out.get());
        // A name that is no table has no shards to list, rather than none.
        if (code == yvo_e_alias_not_found)
            throw yvo::api_exception(code, yvo::log::level::error, "Could not find table '{}'.", table.name);
        return code;
    });
}

yvo_error_t yvo_ts_expire_by_size(yvo_handle_t handle, const char * name, uint64_t size)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_expire_by_size", [&](node_client_base & client) {
        const auto table = checked_alias(name);
        return yvo::client::ts_expire_by_size(client, table, size);
    });
}

yvo_error_t yvo_ts_bucket_nuke_by_id(yvo_handle_t handle, const char * bucket_id)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_ts_bucket_nuke_by_id", [&](node_client_base & client) {
            const auto text = yvo::api::validate_string(bucket_id, "bucket_id", yvo::api::max_alias_length);
            return yvo::client::ts_bucket_nuke(client, {}, yvo::make_alias(std::string{text}));
        });
}

yvo_error_t yvo_ts_bucket_nuke_by_name(yvo_handle_t handle, const char * name, int64_t bucket_start)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_ts_bucket_nuke_by_name", [&](node_client_base & client) {
            const auto table = checked_table(name);
            if (const auto code = require_timeseries(client, table)) return code;
            const auto bucket = yvo::compute_ts_bucket_alias(yvo::slice{table.name}, bucket_start, {});
            return yvo::client::ts_bucket_nuke(client, {table.name.data(), table.name.size() + 1}, bucket);
        });
}

yvo_error_t yvo_ts_corrupt_table(yvo_handle_t handle, const char * name, const yvo_ts_range_t * range,
                                 uint32_t kind)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_ts_corrupt_table", [&](node_client_base & client) {
        const auto table = checked_table(name);
        if (range == nullptr) throw_invalid("Got NULL {}", "range");
        const yvo::timespec begin{range->begin.tv_sec, range->begin.tv_nsec};
        const yvo::timespec end{range->end.tv_sec, range->end.tv_nsec};
        if (end < begin)
            throw api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got invalid range ({}, {})",
                                yvo::util::detail::to_datetime(range->begin),
                                yvo::util::detail::to_datetime(range->end));
        if (kind > 255) return yvo_e_invalid_argument;
        const yvo::time::interval_list ranges{yvo::time::interval{begin, end}};
        return yvo::client::ts_corrupt_table(client, table, ranges, static_cast<std::uint8_t>(kind));
    });
}

} // extern "C"
