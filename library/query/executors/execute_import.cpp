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
#include "query/executors/import_row_times.hpp"

#include "util/task_thread.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <span>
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

// `gate` holds the push back until the one before it went through;
// `in_order` says whether the rows are in time order, as the statement saw
// them arrive.
yvo_error_t send_columns(client::node_client_base & client, const client::transaction_token & transaction,
                         const table_metadata & metadata, const yvo_exp_batch_push_table_t & table, bool in_order,
                         const client::send_gate & gate)
{
    const std::span<const yvo_exp_batch_push_table_t> given{&table, 1};
    // Symbol codes are found for the rows in the order they are sent.
    const char order[1] = {static_cast<char>(in_order ? 1 : 0)};
    const auto sorted = client::sort_tables(given, order);
    const auto tables = sorted ? sorted->tables() : given;
    // Resolving adds the strings a symbol table lacks: not before the push
    // before this one went through.
    client::send_gate before_sending = gate;
    if (gate && client::has_symbol_columns(tables, metadata.schemas.schemas)) {
        if (const yvo_error_t held = gate(); is_failure(held)) return held;
        before_sending = {};
    }
    auto resolved = client::resolve_symbols(client, tables, metadata.schemas.schemas);
    if (const auto * failed = std::get_if<yvo_error_t>(&resolved)) return *failed;
    const std::vector<std::vector<kernel::ts_column_index>> no_duplicate_columns(1);
    return client::send_messages(client, transaction, metadata.options, tables, metadata.schemas.schemas,
                                 metadata.schemas.tables, std::get<client::symbol_codes>(resolved),
                                 no_duplicate_columns, {}, before_sending);
}

// Drops the rows of [first, end) whose time no table holds from every
// buffer.
void drop_rows_refused_by_time(push_column_list & list, std::size_t first)
{
    const auto & times = std::get<2>(list.buffers[0]);
    std::vector<bool> keep(times.size() - first);
    bool any_dropped = false;
    for (std::size_t i = first; i < times.size(); ++i) {
        keep[i - first] = is_storable_row_time(times[i]);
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

// One batch as the reader gave it, with the rows it left out meanwhile.
struct read_batch
{
    yvo_error_t code = yvo_e_ok;
    std::shared_ptr<formats::arrow::record_batch> batch;
    row_error_list row_errors;
    // Where and why a failed read stopped, when the reader can tell.
    std::string failure;
};

read_batch read_one_batch(import_reader & reader)
{
    read_batch read;
    read.code = reader.read_next(read.batch);
    if (is_failure(read.code))
        read.failure = reader.failure();
    else
        read.row_errors = reader.consume_row_errors();
    return read;
}

// The next batch, read on a thread of its own while the one before is
// converted and pushed.
class batch_read_ahead
{
  public:
    explicit batch_read_ahead(import_reader & reader) : _reader{reader} { start(); }

    read_batch take()
    {
        read_batch read = _next.get();
        if (!is_failure(read.code) && read.batch) start();
        return read;
    }

  private:
    void start()
    {
        _next = _thread.start([this] { return read_one_batch(_reader); });
    }

    import_reader & _reader;
    // Declared after what its task reads: a read still running when the
    // statement ends is waited for.
    util::task_thread _thread;
    std::future<read_batch> _next;
};

// The rows of one push, gathered or on their way: the columns pointing at
// their buffers, and the batches whose cells the text records point into.
struct import_window
{
    push_column_list list;
    yvo_exp_batch_push_table_t table{};
    std::vector<std::shared_ptr<formats::arrow::record_batch>> retained;
    // Whether the rows so far are in time order.
    bool in_order = true;

    void clear()
    {
        clear_buffers(list);
        retained.clear();
        in_order = true;
    }
};

// What one batch adds to the statement: its errors, its messages and
// whether it showed the file unsorted. Held back while a push is out: if
// that push fails, the statement ends as it would have before reading the
// batch.
struct batch_outcome
{
    explicit batch_outcome(std::uint64_t limit) : sink{limit, unused} {}

    std::vector<std::string> unused;
    error_sink sink;
    std::vector<std::string> trace;
    bool unsorted = false;
};

// The batch's rows the reader left out; true when they exceed the limit.
bool add_row_errors(const row_error_list & errors, error_sink & sink)
{
    for (const row_error_entry & error : errors) {
        const std::uint64_t row =
            error.row < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(error.row);
        if (sink.add_row_error({row, error.not_enough_cells})) return true;
    }
    return false;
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

    // Two sets of buffers: one fills while the other is pushed.
    std::array<import_window, 2> windows;
    push_column_list & list = windows[0].list;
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
    windows[1].list.columns = list.columns;
    for (import_window & window : windows) {
        window.list.buffers.reserve(list.columns.size());
        for (const yvo_exp_batch_push_column_t & column : list.columns)
            window.list.buffers.push_back(*make_send_buffer(column.data_type));
    }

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
    for (import_window & window : windows) window.table = metadata.table;

    error_sink sink{_request.max_errors, _results.errors.messages};
    std::uint64_t row_offset = _request.format != nullptr && _request.format->has_header ? 1 : 0;
    const std::int64_t shard_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(
        table.shard_size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::optional<shard_window> window;
    bool unsorted = false;

    // The outcomes of the batches read since the push out began.
    std::vector<std::unique_ptr<batch_outcome>> held;
    std::uint64_t held_errors = 0;
    const auto commit_held = [&]() -> bool {
        bool over = false;
        for (const auto & outcome : held) {
            for (std::string & message : outcome->trace) _results.errors.messages.push_back(std::move(message));
            if (outcome->unsorted) log::emit(log::level::warning, "the input file is not sorted, performance may be affected");
            if ((over = sink.take(outcome->sink))) break;
        }
        held.clear();
        held_errors = 0;
        return over;
    };

    // Declared after what the pushes read, so that a push still out when
    // the statement ends is waited for while its buffers live. Each window
    // has its own thread: a push is built there while the one before it is
    // still on its way, and goes out once that one went through.
    std::size_t filling = 0;
    std::array<util::task_thread, 2> pushers;
    std::shared_future<yvo_error_t> pushing;
    const auto settle_push = [&]() -> yvo_error_t {
        if (!pushing.valid()) return yvo_e_ok;
        const yvo_error_t code = pushing.get();
        pushing = {};
        if (is_failure(code)) return code;
        windows[1 - filling].clear();
        return yvo_e_ok;
    };
    const auto prepare_push = [&](import_window & rows) {
        return prepare_api_buffers(rows.list, rows.table);
    };
    const auto push_rows = [this, &metadata](const import_window & rows, const client::send_gate & gate) {
        return send_columns(_client, _transaction, metadata, rows.table, rows.in_order, gate);
    };
    // What holds a push back: the push out, if any, whose failure is then
    // the new one's without sending it.
    const auto after_push_out = [&]() -> client::send_gate {
        if (!pushing.valid()) return {};
        return [out = pushing] { return out.get(); };
    };
    // A batch that ends the statement: the push out goes first, and its
    // failure is the statement's.
    const auto end_with = [&](yvo_error_t code) -> yvo_error_t {
        if (const yvo_error_t pushed = settle_push(); is_failure(pushed)) return pushed;
        commit_held();
        return code;
    };

    batch_read_ahead ahead{reader};
    for (;;) {
        read_batch read = ahead.take();
        if (is_failure(read.code)) {
            const yvo_error_t code = end_with(read.code);
            // After the messages of the rows before it, as the file has them.
            if (code == read.code && !read.failure.empty()) _results.errors.messages.push_back(std::move(read.failure));
            return code;
        }
        auto & outcome = *held.emplace_back(std::make_unique<batch_outcome>(
            sink.remaining() > held_errors ? sink.remaining() - held_errors : 0));
        if (add_row_errors(read.row_errors, outcome.sink)) return end_with(yvo_e_invalid_argument);
        if (!read.batch) break;
        const std::shared_ptr<formats::arrow::record_batch> & batch = read.batch;
        import_window & rows = windows[filling];
        push_column_list & columns = rows.list;
        const auto row_count = static_cast<std::size_t>(std::max<std::int64_t>(batch->num_rows, 0));
        const std::size_t first = std::get<2>(columns.buffers[0]).size();

        std::vector<column_conversion> conversions;
        bool uneven = false;
        for (std::size_t c = 0; c < batch->columns.size() && c < file_to_push.size(); ++c) {
            if (!file_to_push[c] || batch->columns[c] == nullptr) continue;
            if (batch->columns[c]->length != batch->num_rows) {
                uneven = true;
                break;
            }
            const std::size_t p = *file_to_push[c];
            conversions.push_back({batch->columns[c].get(),
                                   {c + 1, columns.columns[p].name, columns.columns[p].data_type},
                                   &columns.buffers[p]});
        }
        if (const yvo_error_t code =
                convert_batch_cells(conversions, batch->num_rows, row_offset, outcome.sink, outcome.trace);
            code != yvo_e_ok)
            return end_with(code);
        if (uneven) return end_with(yvo_e_internal_local);

        // A row without its time, or with one no table holds (before 1970),
        // cannot be stored: it is reported and left out, as a push refuses
        // it, and the window follows the last row kept.
        // Rows a table holds are the rule: one pass over the times tells
        // when the rows need looking at one by one, and whether the rows
        // of the window are still in time order (its push then need not
        // look again).
        const auto & times = std::get<2>(columns.buffers[0]);
        const auto new_times = [&] { return std::span{times}.subspan(first); };
        const auto time_before = [&] { return first > 0 ? &times[first - 1] : nullptr; };
        row_times_outlook outlook = look_at_row_times(new_times(), time_before());
        if (!outlook.storable) {
            for (std::size_t r = first; r < times.size(); ++r)
                if (auto refused = refused_row_time(times[r]);
                    refused && outcome.sink.add_column_error(1, row_offset + (r - first) + 1, std::move(*refused)))
                    return end_with(yvo_e_invalid_argument);
            drop_rows_refused_by_time(columns, first);
            outlook = look_at_row_times(new_times(), time_before());
        }
        rows.in_order = rows.in_order && outlook.in_order;
        held_errors += outcome.sink.error_count();

        bool closes = false;
        if (!times.empty() && times.size() > first) {
            const yvo_timespec_t last = times.back();
            const __int128 at = nanoseconds_of(last);
            if (!window) {
                window = window_of(last, shard_ms);
            } else if (unsorted) {
            } else if (at < window->start) {
                outcome.unsorted = true;
                unsorted = true;
            } else if (at >= window->end) {
                closes = true;
                window.reset();
            }
        }
        rows.retained.push_back(batch);
        row_offset += row_count;
        if (!pushing.valid()) commit_held();
        if (!closes) continue;
        // The rows so far go out while the next ones are read, once the
        // push before them went through: its failure ends the statement.
        if (const yvo_error_t code = prepare_push(rows); code != yvo_e_ok) return end_with(code);
        auto next = pushers[filling]
                        .start([push_rows, &rows, gate = after_push_out()] { return push_rows(rows, gate); })
                        .share();
        if (const yvo_error_t code = settle_push(); is_failure(code)) return code;
        commit_held();
        pushing = std::move(next);
        filling = 1 - filling;
    }
    import_window & rows = windows[filling];
    if (std::get<2>(rows.list.buffers[0]).empty()) return end_with(yvo_e_ok);
    if (const yvo_error_t code = prepare_push(rows); code != yvo_e_ok) return end_with(code);
    const yvo_error_t last = push_rows(rows, after_push_out());
    if (const yvo_error_t code = settle_push(); is_failure(code)) return code;
    commit_held();
    return last;
}

} // namespace yvo::query
