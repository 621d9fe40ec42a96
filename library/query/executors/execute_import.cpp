#include "query/executors/execute_import.hpp"

#include "client/tables/ttl_move.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/import_cells.hpp"
#include "query/executors/import_error_sink.hpp"
#include "query/executors/import_held_batches.hpp"
#include "query/executors/import_push.hpp"
#include "query/executors/import_read_ahead.hpp"
#include "query/executors/import_row_times.hpp"

#include "util/task_thread.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <variant>

namespace yvo::query {

namespace {

using client::is_failure;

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

// One IMPORT statement's run, step by step: the set-up of the push columns
// and the schema, then batch after batch read ahead, converted into the
// filling window and pushed as a shard window closes, then the last window.
// The members are declared in the order their lifetimes need: a push still
// out when the run ends is waited for while the buffers and the schema it
// reads live, and the statement's error report is flushed last.
class import_run
{
  public:
    import_run(client::node_client_base & client, client::transaction_token & transaction,
               const import_request & request, intermediate_results & results, const ast::table_info & table)
        : client_{client}, transaction_{transaction}, request_{request}, results_{results}, table_{table},
          sink_{request.max_errors, results.errors.messages},
          // A header line is a row of a delimited file that holds no row;
          // a Parquet file has none, whatever the format's flag says.
          row_offset_{request.format != nullptr && request.format->format != ast::file_format::parquet &&
                              request.format->has_header
                          ? 1u
                          : 0u},
          shard_ms_{static_cast<std::int64_t>(std::min<std::uint64_t>(
              table.shard_size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))}
    {
    }

    // The answer that ends the statement before anything is read, if any.
    std::optional<yvo_error_t> set_up(const import_reader & reader);
    yvo_error_t run(import_reader & reader);

  private:
    bool make_push_columns();
    void map_file_columns(std::span<const std::string> names);
    // False, with the refusal in the statement's messages, when a file
    // column's type does not convert into its table column's.
    bool check_column_types(std::span<const std::string> formats);
    std::optional<yvo_error_t> verify_schema();

    // Adds a batch to the filling window: the statement's answer when the
    // batch ends it.
    std::optional<yvo_error_t> add_batch(const std::shared_ptr<formats::arrow::record_batch> & batch,
                                         batch_outcome & outcome);
    yvo_error_t convert_batch(const formats::arrow::record_batch & batch, push_column_list & columns,
                              batch_outcome & outcome);
    bool leave_out_unstorable_times(import_window & rows, std::size_t first, batch_outcome & outcome);
    bool follow_shard_window(const import_window & rows, std::size_t first, batch_outcome & outcome);

    // Sends the filling window while the next rows are read; the answer
    // when the statement ends there.
    std::optional<yvo_error_t> push_filling_window();
    yvo_error_t send_window(import_window & rows, const client::send_gate & gate);
    yvo_error_t settle_push();
    // The failure of the push of `rows`: once earlier pushes were written,
    // or a change of the table's time to live met its rows, written,
    // yvo_e_partial_failure, with a message that says which rows stand.
    yvo_error_t push_failed(yvo_error_t code, const import_window & rows);
    yvo_error_t failed_in_part(yvo_error_t code, const import_window & rows);
    yvo_error_t change_met(const import_window & rows);
    client::send_gate after_push_out();
    // The held outcomes become the statement's: yvo_e_invalid_argument when
    // their errors exceed MAX_ERRORS, as a bad cell past the limit ends the
    // statement (the rows of the pushes that went through before stay
    // written).
    yvo_error_t commit_held();
    // A batch that ends the statement with `code`: the push out goes first,
    // and its failure is the statement's; then the held outcomes, whose
    // errors past the limit fail a statement that would have succeeded.
    yvo_error_t end_with(yvo_error_t code);

    client::node_client_base & client_;
    client::transaction_token & transaction_;
    const import_request & request_;
    intermediate_results & results_;
    const ast::table_info & table_;

    // Two sets of buffers: one fills while the other is pushed.
    std::array<import_window, 2> windows_;
    // File column -> push column; a file column no push column takes is
    // not read (preparation refuses such files).
    std::vector<std::optional<std::size_t>> file_to_push_;
    table_metadata metadata_;

    error_sink sink_;
    std::uint64_t row_offset_;
    const std::int64_t shard_ms_;
    std::optional<shard_window> shard_;
    bool unsorted_ = false;
    // The rows of the pushes that went through: how many, and the first and
    // last row of the file they came from.
    std::uint64_t written_rows_ = 0;
    std::uint64_t written_first_ = 0;
    std::uint64_t written_last_ = 0;
    // The outcomes of the batches read since the push out began.
    held_batches held_;

    // Each window has its own thread: a push is built there while the one
    // before it is still on its way, and goes out once that one went
    // through.
    std::size_t filling_ = 0;
    std::array<util::task_thread, 2> pushers_;
    std::shared_future<yvo_error_t> pushing_;
};

std::optional<yvo_error_t> import_run::set_up(const import_reader & reader)
{
    if (!make_push_columns()) return yvo_e_internal_local;
    map_file_columns(reader.schema());
    // The types first: a column refused by its type is refused whatever
    // its pages hold, before anything is read or asked of the cluster.
    if (!check_column_types(reader.column_formats())) return yvo_e_invalid_argument;
    return verify_schema();
}

bool import_run::check_column_types(std::span<const std::string> formats)
{
    const auto & columns = windows_[0].list.columns;
    for (std::size_t f = 0; f < formats.size() && f < file_to_push_.size(); ++f) {
        if (!file_to_push_[f]) continue;
        const yvo_exp_batch_push_column_t & column = columns[*file_to_push_[f]];
        if (!check_conversion(formats[f], {f + 1, column.name, column.data_type}, results_.errors.messages))
            return false;
    }
    return true;
}

bool import_run::make_push_columns()
{
    push_column_list & list = windows_[0].list;
    list.columns.reserve(table_.columns.size() + 1);
    list.columns.push_back({reserved::identifier::timestamp.name.c_str(), yvo_ts_column_timestamp, nullptr});
    for (const auto & [name, info] : table_.columns) {
        auto type = static_cast<yvo_ts_column_type_t>(info.type);
        if (type == yvo_ts_column_symbol) type = yvo_ts_column_string;
        // A column whose type the client does not know could take no value:
        // refused before anything is read.
        const auto buffer = make_send_buffer(type);
        if (!buffer) return false;
        list.columns.push_back({name.c_str(), type, nullptr});
    }
    windows_[1].list.columns = list.columns;
    for (import_window & window : windows_) {
        window.list.buffers.reserve(list.columns.size());
        for (const yvo_exp_batch_push_column_t & column : list.columns)
            window.list.buffers.push_back(*make_send_buffer(column.data_type));
    }
    return true;
}

void import_run::map_file_columns(std::span<const std::string> names)
{
    const auto & columns = windows_[0].list.columns;
    file_to_push_.resize(names.size());
    for (std::size_t f = 0; f < names.size(); ++f)
        for (std::size_t p = 0; p < columns.size(); ++p)
            if (names[f] == columns[p].name) {
                file_to_push_[f] = p;
                break;
            }
}

std::optional<yvo_error_t> import_run::verify_schema()
{
    const auto options = options_of(request_.push_mode);
    if (!options) return yvo_e_invalid_argument;
    const auto & columns = windows_[0].list.columns;
    metadata_.options = *options;
    metadata_.table.name = request_.table;
    metadata_.table.data = {0, columns.size() - 1, nullptr, columns.data() + 1};
    metadata_.table.deduplication_mode = request_.deduplication_mode;
    {
        auto verified = client::get_and_verify_schemas(client_, transaction_, {&metadata_.table, 1}, nullptr);
        if (const auto * failed = std::get_if<yvo_error_t>(&verified)) return *failed;
        metadata_.schemas = std::move(std::get<client::schemas_result_t>(verified));
    }
    if (request_.deduplication_mode != yvo_exp_batch_deduplication_mode_disabled)
        (void)client::finish_unfinished_move(client_, make_alias(request_.table));
    if (const yvo_error_t code = client::get_ttl(metadata_.schemas.tables, metadata_.schemas.schemas);
        is_failure(code))
        return code;
    for (import_window & window : windows_)
        window.table = metadata_.table;
    return std::nullopt;
}

yvo_error_t import_run::run(import_reader & reader)
{
    batch_read_ahead ahead{reader};
    for (;;) {
        read_batch read = ahead.take();
        if (is_failure(read.code)) {
            const yvo_error_t code = end_with(read.code);
            // After the messages of the rows before it, as the file has them.
            if (code == read.code && !read.failure.empty())
                results_.errors.messages.push_back(std::move(read.failure));
            return code;
        }
        batch_outcome & outcome = held_.hold(sink_);
        if (add_row_errors(read.row_errors, outcome.sink)) return end_with(yvo_e_invalid_argument);
        if (!read.batch) break;
        if (const auto ended = add_batch(read.batch, outcome)) return *ended;
    }
    import_window & rows = windows_[filling_];
    if (std::get<2>(rows.list.buffers[0]).empty()) return end_with(yvo_e_ok);
    if (const yvo_error_t code = prepare_api_buffers(rows.list, rows.table); code != yvo_e_ok)
        return end_with(code);
    const yvo_error_t sent = send_window(rows, after_push_out());
    if (!is_failure(sent)) return end_with(sent);
    // The push out before it is settled first: its failure is the
    // statement's (this one then never went out); once it went through, this
    // one's own failure says what stands.
    if (const yvo_error_t pushed = settle_push(); is_failure(pushed)) return pushed;
    return end_with(push_failed(sent, rows));
}

std::optional<yvo_error_t> import_run::add_batch(const std::shared_ptr<formats::arrow::record_batch> & batch,
                                                 batch_outcome & outcome)
{
    import_window & rows = windows_[filling_];
    const auto row_count = static_cast<std::size_t>(std::max<std::int64_t>(batch->num_rows, 0));
    const std::size_t first = std::get<2>(rows.list.buffers[0]).size();
    if (const yvo_error_t code = convert_batch(*batch, rows.list, outcome); code != yvo_e_ok)
        return end_with(code);
    if (rows.first_row == 0) rows.first_row = row_offset_ + 1;
    rows.last_row = row_offset_ + row_count;
    if (!leave_out_unstorable_times(rows, first, outcome)) return end_with(yvo_e_invalid_argument);
    held_.count(outcome);
    const bool closes = follow_shard_window(rows, first, outcome);
    rows.retained.push_back(batch);
    row_offset_ += row_count;
    if (!pushing_.valid())
        if (const yvo_error_t code = commit_held(); is_failure(code)) return code;
    if (!closes) return std::nullopt;
    return push_filling_window();
}

yvo_error_t import_run::convert_batch(const formats::arrow::record_batch & batch, push_column_list & columns,
                                      batch_outcome & outcome)
{
    std::vector<column_conversion> conversions;
    bool uneven = false;
    for (std::size_t c = 0; c < batch.columns.size() && c < file_to_push_.size(); ++c) {
        if (!file_to_push_[c] || batch.columns[c] == nullptr) continue;
        if (batch.columns[c]->length != batch.num_rows) {
            uneven = true;
            break;
        }
        const std::size_t p = *file_to_push_[c];
        conversions.push_back({batch.columns[c].get(),
                               {c + 1, columns.columns[p].name, columns.columns[p].data_type},
                               &columns.buffers[p]});
    }
    if (const yvo_error_t code =
            convert_batch_cells(conversions, batch.num_rows, row_offset_, outcome.sink, outcome.trace);
        code != yvo_e_ok)
        return code;
    return uneven ? yvo_e_internal_local : yvo_e_ok;
}

// A row without its time, or with one no table holds (before 1970), cannot
// be stored: it is reported and left out, as a push refuses it. Rows a
// table holds are the rule: one pass over the times tells when the rows
// need looking at one by one, and whether the rows of the window are still
// in time order (its push then need not look again). False when the errors
// exceed the limit.
bool import_run::leave_out_unstorable_times(import_window & rows, std::size_t first, batch_outcome & outcome)
{
    const auto & times = std::get<2>(rows.list.buffers[0]);
    const auto new_times = [&] { return std::span{times}.subspan(first); };
    const auto time_before = [&] { return first > 0 ? &times[first - 1] : nullptr; };
    row_times_outlook outlook = look_at_row_times(new_times(), time_before());
    if (!outlook.storable) {
        for (std::size_t r = first; r < times.size(); ++r)
            if (auto refused = refused_row_time(times[r]);
                refused &&
                outcome.sink.add_column_error(1, row_offset_ + (r - first) + 1, std::move(*refused)))
                return false;
        drop_rows_refused_by_time(rows.list, first);
        outlook = look_at_row_times(new_times(), time_before());
    }
    rows.in_order = rows.in_order && outlook.in_order;
    return true;
}

// The shard window follows the last row kept: true when the batch's last
// row is past it (the rows so far then go out). A row before the window
// shows the file unsorted, and its rows go out in one push at its end.
bool import_run::follow_shard_window(const import_window & rows, std::size_t first, batch_outcome & outcome)
{
    const auto & times = std::get<2>(rows.list.buffers[0]);
    if (times.empty() || times.size() <= first) return false;
    const yvo_timespec_t last = times.back();
    const __int128 at = nanoseconds_of(last);
    if (!shard_) {
        shard_ = window_of(last, shard_ms_);
    } else if (unsorted_) {
    } else if (at < shard_->start) {
        outcome.unsorted = true;
        unsorted_ = true;
    } else if (at >= shard_->end) {
        shard_.reset();
        return true;
    }
    return false;
}

// The rows so far go out while the next ones are read, once the push
// before them went through: its failure ends the statement.
std::optional<yvo_error_t> import_run::push_filling_window()
{
    import_window & rows = windows_[filling_];
    if (const yvo_error_t code = prepare_api_buffers(rows.list, rows.table); code != yvo_e_ok)
        return end_with(code);
    auto next = pushers_[filling_]
                    .start([this, &rows, gate = after_push_out()] { return send_window(rows, gate); })
                    .share();
    if (const yvo_error_t code = settle_push(); is_failure(code)) return code;
    if (const yvo_error_t code = commit_held(); is_failure(code)) {
        // Nothing is left on its way when the statement answers.
        (void)next.get();
        return code;
    }
    pushing_ = std::move(next);
    filling_ = 1 - filling_;
    return std::nullopt;
}

yvo_error_t import_run::send_window(import_window & rows, const client::send_gate & gate)
{
    return send_columns(client_, transaction_, metadata_, rows.table, rows.in_order, gate, rows.change_met,
                        rows.taken);
}

yvo_error_t import_run::settle_push()
{
    if (!pushing_.valid()) return yvo_e_ok;
    const yvo_error_t code = pushing_.get();
    pushing_ = {};
    import_window & pushed = windows_[1 - filling_];
    if (is_failure(code)) return push_failed(code, pushed);
    written_rows_ += std::get<2>(pushed.list.buffers[0]).size();
    if (written_first_ == 0) written_first_ = pushed.first_row;
    written_last_ = pushed.last_row;
    pushed.clear();
    return yvo_e_ok;
}

yvo_error_t import_run::push_failed(yvo_error_t code, const import_window & rows)
{
    if (rows.change_met) return change_met(rows);
    if (written_rows_ == 0 && rows.taken == 0) return code;
    if (written_rows_ == 0) return failed_in_part(code, rows);
    // The pushes are fast: each push's rows stand once it went through,
    // whatever comes after. They went to the table whose definition the
    // statement read at its start, which a node refuses to take rows for
    // once another definition holds the name.
    results_.errors.append_error(
        "Importing into table '{}': {} row{} of the file, from row {} to row {}, were written before a push "
        "failed ({}); they stand in the table as it was defined when the statement began (unless it was "
        "dropped since), and the rows of the push that failed, from row {} to row {}, may stand in part. "
        "Read the table before importing the file again.",
        request_.table, written_rows_, written_rows_ == 1 ? "" : "s", written_first_, written_last_,
        client::error_string(code), rows.first_row, rows.last_row);
    return yvo_e_partial_failure;
}

// The first push failed once its nodes took some of its rows: a fast
// push's rows stand as each node takes them, so that the statement run
// again without DEDUPLICATE would write those rows twice.
yvo_error_t import_run::failed_in_part(yvo_error_t code, const import_window & rows)
{
    const std::size_t pushed = std::get<2>(rows.list.buffers[0]).size();
    // A push whose outcome is unknown for some node says so itself; any
    // other failure is one that applied nothing where it came.
    const char * others =
        code == yvo_e_partial_failure ? "the others may stand in part" : "the others are not written";
    results_.errors.append_error(
        "Importing into table '{}': the push of rows {} to {} of the file failed ({}) after its nodes "
        "took {} of its {} row{}, which stand in the table as it was defined when the statement began "
        "(unless it was dropped since); {}. Read the table before importing the file again: without "
        "DEDUPLICATE, the rows that stand would be written twice.",
        request_.table, rows.first_row, rows.last_row, client::error_string(code), rows.taken, pushed,
        pushed == 1 ? "" : "s", others);
    return yvo_e_partial_failure;
}

// The push's rows were written as the nodes took them, each compared with
// what the table's buckets held when it came: a change of the table's time
// to live that started meanwhile may have moved rows it should have met
// into them after it. The statement stops there, as after a push that
// failed: the next one was held back by this one's answer.
yvo_error_t import_run::change_met(const import_window & rows)
{
    const std::uint64_t written = written_rows_ + std::get<2>(rows.list.buffers[0]).size();
    results_.errors.append_error(
        "Importing into table '{}': {} row{} of the file, from row {} to row {}, were written and stand "
        "in the table; a change of its time to live by another client started while the push of rows {} "
        "to {} was sent, and each of its rows was compared with the rows the table's buckets held when it "
        "came: rows the change moved into those buckets after it were not compared, and a row of that push "
        "may stand beside one of them. DELETE ... WHERE DUPLICATE removes such rows. The statement stopped "
        "after row {}: read the table before importing the rest of the file again.",
        request_.table, written, written == 1 ? "" : "s",
        written_first_ == 0 ? rows.first_row : written_first_, rows.last_row, rows.first_row, rows.last_row,
        rows.last_row);
    return yvo_e_partial_failure;
}

// What holds a push back: the push out, if any, whose failure is then the
// new one's without sending it.
client::send_gate import_run::after_push_out()
{
    if (!pushing_.valid()) return {};
    return [out = pushing_] { return out.get(); };
}

yvo_error_t import_run::commit_held()
{
    return held_.commit(sink_, results_.errors.messages) ? yvo_e_invalid_argument : yvo_e_ok;
}

yvo_error_t import_run::end_with(yvo_error_t code)
{
    if (const yvo_error_t pushed = settle_push(); is_failure(pushed)) return pushed;
    const yvo_error_t committed = commit_held();
    return is_failure(code) || !is_failure(committed) ? code : committed;
}

} // namespace

yvo_error_t execute_import::execute()
{
    if (request_.reader == nullptr) return yvo_e_internal_local;
    const std::span<const std::string> names = request_.reader->schema();
    if (names.empty()) return yvo_e_internal_local;
    if (results_.tables == nullptr || results_.tables->empty()) return yvo_e_internal_local;
    import_run statement{client_, transaction_, request_, results_,
                         results_.tables->begin()->second.table_columns};
    if (const auto refused = statement.set_up(*request_.reader)) return *refused;
    return statement.run(*request_.reader);
}

} // namespace yvo::query
