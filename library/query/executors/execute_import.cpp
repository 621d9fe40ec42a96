#include "query/executors/execute_import.hpp"

#include "client/push/messages_sender.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/resolve_symbols.hpp"
#include "client/push/sorted_batch_tables.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query/executors/import_cells.hpp"
#include "query/executors/import_error_sink.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

namespace yvo::query {

namespace {

using client::is_failure;

struct push_column_list
{
    // Element 0 is "$timestamp"; then the table's columns by name.
    send_vector<yvo_exp_batch_push_column_t> columns;
    send_vector<send_buffer> buffers;
};

// What every push of the statement shares: the table record, the schema it
// was checked against and the push options.
struct table_metadata
{
    yvo_exp_batch_push_table_t table{};
    client::schemas_result_t schemas;
    yvo_exp_batch_options_t options{};
};

std::optional<yvo_exp_batch_options_t> options_of(yvo_exp_batch_push_mode_t mode) noexcept
{
    switch (mode) {
    case yvo_exp_batch_push_fast: return yvo_exp_batch_options_t{yvo_exp_batch_push_fast, yvo_exp_batch_push_flag_write_through};
    case yvo_exp_batch_push_async:
        return yvo_exp_batch_options_t{yvo_exp_batch_push_async, yvo_exp_batch_push_flag_write_through |
                                                                     yvo_exp_batch_push_flag_asynchronous_client_push};
    default: return std::nullopt;
    }
}

std::size_t buffer_size(const send_buffer & buffer) noexcept
{
    return std::visit([](const auto & values) { return values.size(); }, buffer);
}

// Points the push columns at their buffers and fills the record's data.
// Every buffer must hold one value per row: a shorter one would be read
// past its end.
yvo_error_t prepare_api_buffers(push_column_list & list, yvo_exp_batch_push_table_t & table)
{
    const auto & times = std::get<2>(list.buffers[0]);
    for (std::size_t c = 1; c < list.columns.size(); ++c) {
        if (buffer_size(list.buffers[c]) != times.size()) return yvo_e_internal_local;
        list.columns[c].data = std::visit([](const auto & values) -> const void * { return values.data(); },
                                          list.buffers[c]);
    }
    table.data.row_count = times.size();
    table.data.column_count = list.columns.size() - 1;
    table.data.timestamps = times.data();
    table.data.columns = list.columns.data() + 1;
    return yvo_e_ok;
}

void clear_buffers(push_column_list & list)
{
    for (send_buffer & buffer : list.buffers) std::visit([](auto & values) { values.clear(); }, buffer);
}

yvo_error_t send_columns(client::node_client_base & client, const client::transaction_token & transaction,
                         const table_metadata & metadata)
{
    const std::span<const yvo_exp_batch_push_table_t> given{&metadata.table, 1};
    // Symbol codes are found for the rows in the order they are sent.
    const auto sorted = client::sort_tables(given);
    const auto tables = sorted ? sorted->tables() : given;
    auto resolved = client::resolve_symbols(client, tables, metadata.schemas.schemas);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const std::vector<std::vector<kernel::ts_column_index>> no_duplicate_columns(1);
    return client::send_messages(client, transaction, metadata.options, tables, metadata.schemas.schemas,
                                 metadata.schemas.tables, std::get<client::symbol_codes>(resolved),
                                 no_duplicate_columns);
}

// Drops the rows of [first, end) whose time is NULL from every buffer.
void drop_rows_without_time(push_column_list & list, std::size_t first)
{
    const auto & times = std::get<2>(list.buffers[0]);
    std::vector<bool> keep(times.size() - first);
    bool any_dropped = false;
    for (std::size_t i = first; i < times.size(); ++i) {
        keep[i - first] = !is_null_timestamp(times[i]);
        any_dropped = any_dropped || !keep[i - first];
    }
    if (!any_dropped) return;
    for (send_buffer & buffer : list.buffers) {
        std::visit(
            [&](auto & values) {
                std::size_t out = first;
                for (std::size_t i = first; i < values.size() && i - first < keep.size(); ++i)
                    if (keep[i - first]) values[out++] = values[i];
                values.resize(out);
            },
            buffer);
    }
}

__int128 nanoseconds_of(const yvo_timespec_t & time) noexcept
{
    return static_cast<__int128>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The shard window of a sorted file: the grid of the shard size counted
// from the epoch.
struct shard_window
{
    __int128 start = 0;
    __int128 end = 0;
};

shard_window window_of(const yvo_timespec_t & last, std::int64_t shard_ms) noexcept
{
    const __int128 width = static_cast<__int128>(std::max<std::int64_t>(shard_ms, 1)) * 1'000'000;
    const __int128 at = nanoseconds_of(last);
    __int128 start = at / width * width;
    if (start > at) start -= width;
    return {start, start + width};
}

yvo_error_t read_next_batch(import_reader & reader, std::shared_ptr<formats::arrow::record_batch> & batch, error_sink & sink)
{
    const yvo_error_t code = reader.read_next(batch);
    if (is_failure(code)) return code;
    for (const row_error_entry & error : reader.consume_row_errors()) {
        const std::uint64_t row =
            error.row < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(error.row);
        if (sink.add_row_error({row, error.not_enough_cells})) return yvo_e_invalid_argument;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t execute_import::execute()
{
    if (_request.reader == nullptr) return yvo_e_internal_local;
    import_reader & reader = *_request.reader;
    const std::span<const std::string> names = reader.schema();
    if (names.empty()) return yvo_e_internal_local;
    if (_results.tables == nullptr || _results.tables->empty()) return yvo_e_internal_local;
    const ast::table_info & table = _results.tables->begin()->second.table_columns;

    push_column_list list;
    list.columns.reserve(table.columns.size() + 1);
    list.columns.push_back({reserved::identifier::timestamp.name.c_str(), yvo_ts_column_timestamp, nullptr});
    for (const auto & [name, info] : table.columns) {
        auto type = static_cast<yvo_ts_column_type_t>(info.type);
        if (type == yvo_ts_column_symbol) type = yvo_ts_column_string;
        // A column whose type the client does not know could take no value:
        // refused before anything is read.
        const auto buffer = make_send_buffer(type);
        if (!buffer) return yvo_e_internal_local;
        list.columns.push_back({name.c_str(), type, nullptr});
    }
    list.buffers.reserve(list.columns.size());
    for (const yvo_exp_batch_push_column_t & column : list.columns)
        list.buffers.push_back(*make_send_buffer(column.data_type));

    // File column -> push column; a file column no push column takes is
    // not read (preparation refuses such files).
    std::vector<std::optional<std::size_t>> file_to_push(names.size());
    for (std::size_t f = 0; f < names.size(); ++f)
        for (std::size_t p = 0; p < list.columns.size(); ++p)
            if (names[f] == list.columns[p].name) {
                file_to_push[f] = p;
                break;
            }

    const auto options = options_of(_request.push_mode);
    if (!options) return yvo_e_invalid_argument;
    table_metadata metadata;
    metadata.options = *options;
    metadata.table.name = _request.table;
    metadata.table.data = {0, list.columns.size() - 1, nullptr, list.columns.data() + 1};
    metadata.table.deduplication_mode = _request.deduplication_mode;
    {
        auto verified = client::get_and_verify_schemas(_client, _transaction, {&metadata.table, 1}, nullptr);
        if (const auto * failed = std::get_if<yvo_error_t>(&verified)) return *failed;
        metadata.schemas = std::move(std::get<client::schemas_result_t>(verified));
    }
    if (const yvo_error_t code = client::get_ttl(metadata.schemas.tables, metadata.schemas.schemas); is_failure(code))
        return code;

    error_sink sink{_request.max_errors, _results.errors.messages};
    std::uint64_t row_offset = _request.format != nullptr && _request.format->has_header ? 1 : 0;
    const std::int64_t shard_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(
        table.shard_size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::optional<shard_window> window;
    bool unsorted = false;
    // The batches whose cells the buffers point into, until they are pushed.
    std::vector<std::shared_ptr<formats::arrow::record_batch>> retained;

    const auto push = [&]() -> yvo_error_t {
        if (const yvo_error_t code = prepare_api_buffers(list, metadata.table); code != yvo_e_ok) return code;
        if (const yvo_error_t code = send_columns(_client, _transaction, metadata); is_failure(code)) return code;
        clear_buffers(list);
        retained.clear();
        return yvo_e_ok;
    };

    std::shared_ptr<formats::arrow::record_batch> batch;
    for (;;) {
        if (const yvo_error_t code = read_next_batch(reader, batch, sink); is_failure(code)) return code;
        if (!batch) break;
        const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(batch->num_rows, 0));
        const std::size_t first = std::get<2>(list.buffers[0]).size();
        for (std::size_t c = 0; c < batch->columns.size() && c < file_to_push.size(); ++c) {
            if (!file_to_push[c] || batch->columns[c] == nullptr) continue;
            const std::size_t p = *file_to_push[c];
            if (batch->columns[c]->length != batch->num_rows) return yvo_e_internal_local;
            const cell_column column{c + 1, list.columns[p].name, list.columns[p].data_type};
            if (const yvo_error_t code =
                    convert_cells(*batch->columns[c], column, list.buffers[p], row_offset, sink, _results.errors.messages);
                code != yvo_e_ok)
                return code;
        }

        // A row without its time cannot be stored: it is reported and left
        // out, and the window follows the last row that has one.
        const auto & times = std::get<2>(list.buffers[0]);
        for (std::size_t r = first; r < times.size(); ++r)
            if (is_null_timestamp(times[r]) &&
                sink.add_column_error(1, row_offset + (r - first) + 1, "$timestamp cannot be null"))
                return yvo_e_invalid_argument;
        drop_rows_without_time(list, first);

        bool pushed = false;
        if (!times.empty() && times.size() > first) {
            const yvo_timespec_t last = times.back();
            const __int128 at = nanoseconds_of(last);
            if (!window) {
                window = window_of(last, shard_ms);
            } else if (unsorted) {
            } else if (at < window->start) {
                log::emit(log::level::warning, "the input file is not sorted, performance may be affected");
                unsorted = true;
            } else if (at >= window->end) {
                if (const yvo_error_t code = push(); code != yvo_e_ok) return code;
                window.reset();
                pushed = true;
            }
        }
        if (!pushed) retained.push_back(batch);
        row_offset += rows;
    }
    if (!std::get<2>(list.buffers[0]).empty()) return push();
    return yvo_e_ok;
}

} // namespace yvo::query
