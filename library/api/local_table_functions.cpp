// The local table reader functions of the flat interface: creation checks
// its arguments inside the stabilized frame; the functions on a reader first
// check the reader and its handle, then run in the owning handle's frame, or
// (the row step within the rows fetched, and the cells) in the frame of a
// call that reads memory only.

#include "api/in_memory_frame.hpp"
#include "api/interval_validation.hpp"
#include "api/reader_precheck.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/local_table.hpp"
#include "client/tables/table_checks.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"

#include <yvo/reader.h>

#include <optional>
#include <span>
#include <utility>

namespace {

using yvo::api_exception;
using yvo::client::local_table;
using yvo::client::node_client_base;

template <typename... Args>
[[noreturn]] void throw_invalid(fmt::format_string<Args...> text, Args &&... arguments)
{
    throw api_exception(yvo_e_invalid_argument, yvo::log::level::error, text,
                        std::forward<Args>(arguments)...);
}

auto precheck(yvo_local_table_t reader, std::string_view function) noexcept
{
    return yvo::api::precheck_reader<local_table>(reader, function, "local table");
}

// Tables that are neither plain nor aggregated are not read row by row.
bool readable(const local_table & reader) noexcept
{
    return (reader.table_flags() & 3u) != 0;
}

template <typename Read>
yvo_error_t load_ranges(yvo_local_table_t reader, std::string_view function, const yvo_ts_range_t * ranges,
                        size_t count, Read read) noexcept
{
    const auto checked = precheck(reader, function);
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    // A conflict that stays (a column the nodes no longer list) is answered
    // within the handle's time-out, as every read's.
    return yvo::api::api_stabilized_read_wrapper(
        function, *object.handle(),
        [&] {
            if (!readable(object)) return yvo_e_not_implemented;
            if (ranges == nullptr && count != 0) throw_invalid("Got NULL {} with size > 0", "ranges");
            if (count == 0) throw_invalid("Got zero {}", "ranges");
            yvo::time::interval_list intervals;
            intervals.reserve(count);
            for (const auto & range : std::span{ranges, count})
                intervals.push_back(
                    {{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
            yvo::api::validate_intervals(intervals);
            return read(object, std::span<const yvo::time::interval>{intervals});
        },
        yvo::api::detail::late_answer::ends_the_call, yvo::api::no_detail);
}

// The getters read the current row in memory (in_memory_frame.hpp): the
// value output (and the size output) reset, then the table's flags, then
// the read.
template <typename Value, typename Read>
yvo_error_t get_cell(yvo_local_table_t reader, std::string_view function, Value * value, const char * label,
                     size_t * size, const char * size_label, Read read) noexcept
{
    const auto checked = precheck(reader, function);
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    return yvo::api::api_in_memory_wrapper(function, *object.handle(), [&] {
        const auto out = yvo::api::validate_out_param(value, label, Value{});
        std::size_t ignored = 0;
        if (size_label != nullptr) yvo::api::validate_out_param(size, size_label, 0);
        if (!readable(object)) return yvo_e_not_implemented;
        return read(object, *out.get(), size_label != nullptr ? *size : ignored);
    });
}

// The row step's body: the table's flags, the time output reset, then
// `step` (whose code, or std::nullopt while it needs the nodes, it returns).
template <typename Step> auto row_step(local_table & object, yvo_timespec_t * timestamp, Step step)
{
    using result = decltype(step(object, std::declval<yvo::timespec &>()));
    return [&object, timestamp, step]() -> result {
        if (!readable(object)) return yvo_e_not_implemented;
        const auto out = yvo::api::validate_out_param(timestamp, "timestamp", yvo_timespec_t{0, 0});
        yvo::timespec time;
        const result code = step(object, time);
        if (code == yvo_e_ok) *out.get() = {time.tv_sec, time.tv_nsec};
        return code;
    };
}

} // namespace

extern "C" {

yvo_error_t yvo_ts_local_table_init(yvo_handle_t handle, const char * table,
                                    const yvo_ts_column_info_t * columns, size_t column_count,
                                    yvo_local_table_t * reader)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_ts_local_table_init", [&](node_client_base & client) {
            const auto out = yvo::api::validate_out_param(reader, "table", nullptr);
            const auto alias = yvo::api::validate_unreserved_alias_string(table, "alias");
            if (columns == nullptr || column_count == 0) throw_invalid("Got zero {}", "columns info");
            yvo_local_table_internal * created = nullptr;
            // The table's check and its columns' schema are one read, sent
            // again whole when a node leaves it unanswered.
            const auto code = yvo::client::retry_late_read("read of table '" + alias.name + "'", [&] {
                if (const auto checked = yvo::client::require_timeseries_table(client, alias);
                    yvo::client::is_failure(checked))
                    return checked;
                return yvo::client::ts_local_table_init(
                    client, alias, std::span<const yvo_ts_column_info_t>{columns, column_count}, created);
            });
            if (created != nullptr)
                *out.get() = static_cast<yvo_local_table_t>(
                    const_cast<void *>(yvo::api::hand_out_token(handle, client, created)));
            return yvo::client::is_failure(code) ? code : yvo_e_ok;
        });
}

yvo_error_t yvo_ts_table_get_ranges(yvo_local_table_t reader, const yvo_ts_range_t * ranges,
                                    size_t range_count)
{
    return load_ranges(reader, "yvo_ts_table_get_ranges", ranges, range_count,
                       [](local_table & object, auto intervals) { return object.get_ranges(intervals); });
}

yvo_error_t yvo_ts_table_stream_ranges(yvo_local_table_t reader, const yvo_ts_range_t * ranges,
                                       size_t range_count)
{
    return load_ranges(reader, "yvo_ts_table_stream_ranges", ranges, range_count,
                       [](local_table & object, auto intervals) { return object.stream_ranges(intervals); });
}

yvo_error_t yvo_ts_table_next_row(yvo_local_table_t reader, yvo_timespec_t * timestamp)
{
    const auto checked = precheck(reader, "yvo_ts_table_next_row");
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    // A step within the rows fetched runs in memory; a stream's next shard
    // is read in the handle's whole frame.
    return yvo::api::api_in_memory_wrapper(
        "yvo_ts_table_next_row", *object.handle(),
        row_step(object, timestamp,
                 [](local_table & table, yvo::timespec & time) { return table.next_row_in_memory(time); }),
        row_step(object, timestamp,
                 [](local_table & table, yvo::timespec & time) { return table.next_row_from_nodes(time); }));
}

yvo_error_t yvo_ts_row_get_double(yvo_local_table_t reader, size_t column, double * value)
{
    return get_cell(reader, "yvo_ts_row_get_double", value, "double", nullptr, nullptr,
                    [&](local_table & object, double & out, std::size_t &) {
                        return object.row_get_double(column, out);
                    });
}

yvo_error_t yvo_ts_row_get_int64(yvo_local_table_t reader, size_t column, int64_t * value)
{
    return get_cell(reader, "yvo_ts_row_get_int64", value, "integer", nullptr, nullptr,
                    [&](local_table & object, int64_t & out, std::size_t &) {
                        std::int64_t read = 0;
                        const auto code = object.row_get_int64(column, read);
                        out = read;
                        return code;
                    });
}

yvo_error_t yvo_ts_row_get_timestamp(yvo_local_table_t reader, size_t column, yvo_timespec_t * value)
{
    return get_cell(reader, "yvo_ts_row_get_timestamp", value, "timestamp", nullptr, nullptr,
                    [&](local_table & object, yvo_timespec_t & out, std::size_t &) {
                        yvo::timespec read;
                        const auto code = object.row_get_timestamp(column, read);
                        if (code == yvo_e_ok) out = {read.tv_sec, read.tv_nsec};
                        return code;
                    });
}

yvo_error_t yvo_ts_row_get_blob(yvo_local_table_t reader, size_t column, const void ** data, size_t * size)
{
    return get_cell(reader, "yvo_ts_row_get_blob", data, "blob", size, "blob size",
                    [&](local_table & object, const void *& out, std::size_t & count) {
                        return object.row_get_blob(column, out, count);
                    });
}

yvo_error_t yvo_ts_row_get_blob_no_copy(yvo_local_table_t reader, size_t column, const void ** data,
                                        size_t * size)
{
    return get_cell(reader, "yvo_ts_row_get_blob_no_copy", data, "blob", size, "blob size",
                    [&](local_table & object, const void *& out, std::size_t & count) {
                        return object.row_get_blob_no_copy(column, out, count);
                    });
}

yvo_error_t yvo_ts_row_get_string(yvo_local_table_t reader, size_t column, const char ** data, size_t * size)
{
    return get_cell(reader, "yvo_ts_row_get_string", data, "string", size, "string size",
                    [&](local_table & object, const char *& out, std::size_t & count) {
                        return object.row_get_string(column, out, count);
                    });
}

yvo_error_t yvo_ts_row_get_string_no_copy(yvo_local_table_t reader, size_t column, const char ** data,
                                          size_t * size)
{
    return get_cell(reader, "yvo_ts_row_get_string_no_copy", data, "string", size, "string size",
                    [&](local_table & object, const char *& out, std::size_t & count) {
                        return object.row_get_string_no_copy(column, out, count);
                    });
}

} // extern "C"
