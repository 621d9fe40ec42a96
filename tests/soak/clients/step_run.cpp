#include "soak/clients/step_run.hpp"

#include "soak/reader_blocks.hpp"

#include "support/time_literal.hpp"

#include <yvo/arrow_c_interface.h>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

namespace yvo::soak {

std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The call, timed, with the handle's last error after it.
step_answer timed_step(yvo_handle_t handle, const std::function<yvo_error_t(step_answer &)> & call)
{
    step_answer out;
    out.started_ns = steady_ns();
    out.code = call(out);
    out.ended_ns = steady_ns();
    yvo_error_t code = yvo_e_ok;
    const yvo_string_t * message = nullptr;
    if (out.code != yvo_e_ok && yvo_get_last_error(handle, &code, &message) == yvo_e_ok &&
        message != nullptr) {
        out.message.assign(message->data, message->length);
        yvo_release(handle, message);
    }
    return out;
}

yvo_error_t run_statement(yvo_handle_t handle, const std::string & text,
                          const std::function<void(const yvo_query_result_t &)> & read = {})
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    if (result != nullptr && code == yvo_e_ok && read) read(*result);
    yvo_release(handle, result);
    return code;
}

// "2023-11-14T22:13:20.000001000Z", as COPY writes a time and IMPORT reads it.
std::string csv_time(const step_row & row)
{
    return fmt::format("{}.{:09}Z", test::time_literal(row.second), row.nanosecond);
}

// The time of a CSV cell in that form; false for another.
bool read_csv_time(const std::string & text, step_row & row)
{
    std::tm parts{};
    const char * end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (end == nullptr) return false;
    row.second = static_cast<std::int64_t>(timegm(&parts));
    row.nanosecond = 0;
    std::string_view rest{end};
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        std::int64_t digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            if (digits++ < 9) row.nanosecond = row.nanosecond * 10 + (rest.front() - '0');
            rest.remove_prefix(1);
        }
        for (; digits < 9; ++digits)
            row.nanosecond *= 10;
    }
    return rest == "Z" || rest.empty();
}

yvo_error_t push_rows(const step_place & place, const client_step & step, step_answer &)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ks;
    std::vector<std::int64_t> ws;
    for (const auto & row : step.rows) {
        times.push_back({row.second, row.nanosecond});
        ks.push_back(row.k);
        ws.push_back(row.w);
    }
    const yvo_exp_batch_push_column_t columns[] = {{"k", yvo_ts_column_int64, ks.data()},
                                                   {"w", yvo_ts_column_int64, ws.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = place.table.c_str();
    table.data = {times.size(), 2, times.data(), columns};
    const char * compared[] = {"$timestamp"};
    const yvo_ts_range_t truncated{{step.low / 1'000'000'000, step.low % 1'000'000'000},
                                   {step.high / 1'000'000'000, step.high % 1'000'000'000}};
    auto mode = yvo_exp_batch_push_transactional;
    switch (step.kind) {
    case step_kind::push_fast:
        mode = yvo_exp_batch_push_fast;
        break;
    case step_kind::push_async:
        mode = yvo_exp_batch_push_async;
        break;
    case step_kind::push_drop:
    case step_kind::push_upsert:
        if (step.value == 1) mode = yvo_exp_batch_push_fast;
        table.deduplication_mode = step.kind == step_kind::push_drop
                                       ? yvo_exp_batch_deduplication_mode_drop
                                       : yvo_exp_batch_deduplication_mode_upsert;
        table.where_duplicate = compared;
        table.where_duplicate_count = 1;
        break;
    case step_kind::push_truncate:
        mode = yvo_exp_batch_push_truncate;
        table.truncate_ranges = &truncated;
        table.truncate_range_count = 1;
        break;
    case step_kind::push_async_client: {
        const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast,
                                              yvo_exp_batch_push_flag_asynchronous_client_push};
        return yvo_exp_batch_push_with_options(place.handle, &options, &table, nullptr, 1);
    }
    default:
        break;
    }
    return yvo_exp_batch_push(place.handle, mode, &table, nullptr, 1);
}

// A push of no table waits for the handle's asynchronous client pushes and
// answers for them.
yvo_error_t wait_for_pushes(const step_place & place)
{
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast, 0};
    return yvo_exp_batch_push_with_options(place.handle, &options, nullptr, nullptr, 0);
}

yvo_error_t insert_rows(const step_place & place, const client_step & step, step_answer &)
{
    std::string text = fmt::format("INSERT INTO {} ($timestamp, k, w) VALUES ", place.table);
    for (std::size_t r = 0; r < step.rows.size(); ++r)
        text += fmt::format("{}({}, {}, {})", r == 0 ? "" : ", ", test::time_literal(step.rows[r].second),
                            step.rows[r].k, step.rows[r].w);
    return run_statement(place.handle, text);
}

yvo_error_t import_rows(const step_place & place, const client_step & step, step_answer &)
{
    const auto path = place.folder / fmt::format("import_{}.csv", place.tag);
    {
        std::ofstream file{path};
        file << "$timestamp,k,w\n";
        for (const auto & row : step.rows)
            file << csv_time(row) << ',' << row.k << ',' << row.w << '\n';
    }
    const std::string deduplicated = step.kind == step_kind::import_plain
                                         ? std::string{}
                                         : fmt::format(", DEDUPLICATE = {}", step.upsert ? "UPSERT" : "DROP");
    const yvo_error_t code =
        run_statement(place.handle, fmt::format("IMPORT INTO {} FILES (uris = ['{}']{})", place.table,
                                                path.string(), deduplicated));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return code;
}

// The rows of a result of `$timestamp, k, w`.
void take_result_rows(const yvo_query_result_t & result, step_answer & out)
{
    if (result.column_count != 3) {
        out.problems.push_back(
            fmt::format("a result of {} columns, not $timestamp, k and w", result.column_count));
        return;
    }
    for (std::size_t r = 0; r < result.row_count; ++r) {
        const auto * row = result.rows[r];
        const auto int64_of = [&](std::size_t c) {
            return row[c].type == yvo_query_result_int64 ? static_cast<std::int64_t>(row[c].payload[0])
                                                         : std::int64_t{-1};
        };
        out.rows.push_back({static_cast<std::int64_t>(row[0].payload[0]),
                            static_cast<std::int64_t>(row[0].payload[1]), int64_of(1), int64_of(2)});
    }
}

std::string selected(const step_place & place)
{
    return fmt::format("SELECT $timestamp, k, w FROM {} ORDER BY $timestamp", place.table);
}

yvo_error_t read_selected(const step_place & place, step_answer & out)
{
    return run_statement(place.handle, selected(place),
                         [&](const yvo_query_result_t & result) { take_result_rows(result, out); });
}

step_row arrow_row(std::int64_t time, std::int64_t k, std::int64_t w)
{
    return {time / 1'000'000'000, time % 1'000'000'000, k, w};
}

yvo_error_t read_exported(const step_place & place, step_answer & out)
{
    yvo_query_result_t * result = nullptr;
    yvo_error_t code = yvo_query(place.handle, selected(place).c_str(), &result);
    yvo_query_arrow_result_t * arrow = nullptr;
    if (code == yvo_e_ok && result != nullptr) code = yvo_query_to_arrow(place.handle, result, &arrow);
    if (code == yvo_e_ok && arrow != nullptr) {
        if (arrow->column_count != 3) {
            out.problems.push_back(fmt::format("an Arrow export of {} columns", arrow->column_count));
        } else {
            const auto values = [&](std::size_t c) {
                const auto & array = arrow->columns[c].array;
                return static_cast<const std::int64_t *>(array.buffers[1]) + array.offset;
            };
            for (std::int64_t r = 0; r < arrow->columns[0].array.length; ++r)
                out.rows.push_back(arrow_row(values(0)[r], values(1)[r], values(2)[r]));
        }
    }
    if (arrow != nullptr) yvo_release(place.handle, arrow);
    if (result != nullptr) yvo_release(place.handle, result);
    return code;
}

yvo_error_t read_in_bulk(const step_place & place, step_answer & out, bool as_arrow)
{
    const char * columns[] = {"$timestamp", "k", "w"};
    const yvo_bulk_reader_table_t read{place.table.c_str(), nullptr, 0};
    yvo_bulk_reader_t reader = nullptr;
    // The Arrow batch carries the time as a column of its own.
    yvo_error_t code = as_arrow ? yvo_bulk_reader_fetch(place.handle, columns, 3, &read, 1, &reader)
                                : yvo_bulk_reader_fetch(place.handle, columns + 1, 2, &read, 1, &reader);
    if (code == yvo_e_ok && as_arrow)
        code = read_arrow_batches(
            place.handle, reader, [&](const ArrowSchema & schema, const ArrowArray & batch) {
                const auto * times = arrow_int64_values(schema, batch, "$timestamp");
                const auto * ks = arrow_int64_values(schema, batch, "k");
                const auto * ws = arrow_int64_values(schema, batch, "w");
                if (times == nullptr || ks == nullptr || ws == nullptr)
                    out.problems.push_back("an Arrow block without $timestamp, k or w");
                for (std::int64_t r = 0;
                     times != nullptr && ks != nullptr && ws != nullptr && r < batch.length; ++r)
                    out.rows.push_back(arrow_row(times[r], ks[r], ws[r]));
            });
    else if (code == yvo_e_ok)
        code = read_blocks(place.handle, reader, [&](const yvo_exp_batch_push_table_data_t & data) {
            const auto * ks = block_int64_values(data, "k");
            const auto * ws = block_int64_values(data, "w");
            if (ks == nullptr || ws == nullptr) out.problems.push_back("a bulk block without k or w");
            for (std::size_t r = 0; ks != nullptr && ws != nullptr && r < data.row_count; ++r)
                out.rows.push_back({data.timestamps[r].tv_sec, data.timestamps[r].tv_nsec, ks[r], ws[r]});
        });
    if (reader != nullptr) yvo_release(place.handle, reader);
    return code;
}

yvo_error_t read_locally(const step_place & place, step_answer & out)
{
    const yvo_ts_column_info_t columns[] = {{"k", yvo_ts_column_int64}, {"w", yvo_ts_column_int64}};
    yvo_local_table_t reader = nullptr;
    yvo_error_t code = yvo_ts_local_table_init(place.handle, place.table.c_str(), columns, 2, &reader);
    if (code != yvo_e_ok) return code;
    code = yvo_ts_table_get_ranges(reader, &place.span, 1);
    yvo_timespec_t time{};
    while (code == yvo_e_ok && (code = yvo_ts_table_next_row(reader, &time)) == yvo_e_ok) {
        std::int64_t k = -1;
        std::int64_t w = -1;
        if (yvo_ts_row_get_int64(reader, 0, &k) != yvo_e_ok) k = -1;
        if (yvo_ts_row_get_int64(reader, 1, &w) != yvo_e_ok) w = -1;
        out.rows.push_back({time.tv_sec, time.tv_nsec, k, w});
    }
    yvo_release(place.handle, reader);
    return code == yvo_e_iterator_end ? yvo_e_ok : code;
}

yvo_error_t read_at_random(const step_place & place, step_answer & out)
{
    const char * columns[] = {"$timestamp", "k", "w"};
    yvo_random_reader_t reader = nullptr;
    yvo_error_t code =
        yvo_random_reader_init(place.handle, place.table.c_str(), columns, 3, nullptr, &reader);
    if (code != yvo_e_ok) return code;
    yvo_exp_batch_push_table_data_t data{};
    code = yvo_random_reader_fetch(reader, &place.span, 1, &data);
    if (code == yvo_e_ok && data.row_count != 0 && data.column_count == 2) {
        const auto * ks = static_cast<const std::int64_t *>(data.columns[0].data);
        const auto * ws = static_cast<const std::int64_t *>(data.columns[1].data);
        for (std::size_t r = 0; r < data.row_count; ++r)
            out.rows.push_back({data.timestamps[r].tv_sec, data.timestamps[r].tv_nsec, ks[r], ws[r]});
    } else if (code == yvo_e_ok && data.row_count != 0) {
        out.problems.push_back(
            fmt::format("the random reader gave {} columns beside $timestamp", data.column_count));
    }
    yvo_release(place.handle, reader);
    return code;
}

// COPY to a file of its own, which only a success leaves: its rows.
yvo_error_t read_copied(const step_place & place, step_answer & out)
{
    const auto path = place.folder / fmt::format("copy_{}.csv", place.tag);
    const yvo_error_t code =
        run_statement(place.handle, fmt::format("COPY (SELECT $timestamp, k, w FROM {}) INTO '{}' FORMAT CSV",
                                                place.table, path.string()));
    std::error_code error;
    const bool written = std::filesystem::exists(path, error);
    if (code != yvo_e_ok) {
        if (written) out.problems.push_back(fmt::format("COPY failed and left {} behind", path.string()));
    } else if (!written) {
        out.problems.push_back("COPY answered success and wrote no file");
    } else {
        std::ifstream file{path};
        std::string line;
        if (!std::getline(file, line) || line != "$timestamp,k,w")
            out.problems.push_back(fmt::format("the file COPY wrote begins with '{}'", line));
        while (std::getline(file, line)) {
            const auto first = line.find(',');
            const auto second = line.find(',', first + 1);
            step_row row;
            try {
                if (first == std::string::npos || second == std::string::npos ||
                    !read_csv_time(line.substr(0, first), row))
                    throw std::invalid_argument{line};
                row.k = std::stoll(line.substr(first + 1, second - first - 1));
                row.w = std::stoll(line.substr(second + 1));
                out.rows.push_back(row);
            } catch (const std::exception &) {
                out.problems.push_back(
                    fmt::format("the file COPY wrote holds '{}', which does not read back", line));
            }
        }
    }
    std::filesystem::remove(path, error);
    return code;
}

} // namespace

step_answer run_step(const step_place & place, const client_step & step)
{
    if (step.pause_us != 0) std::this_thread::sleep_for(std::chrono::microseconds{step.pause_us});
    return timed_step(place.handle, [&](step_answer & out) -> yvo_error_t {
        switch (step.kind) {
        case step_kind::push_transactional:
        case step_kind::push_fast:
        case step_kind::push_async:
        case step_kind::push_drop:
        case step_kind::push_upsert:
        case step_kind::push_truncate:
        case step_kind::push_async_client:
            return push_rows(place, step, out);
        case step_kind::wait_pushes:
            return wait_for_pushes(place);
        case step_kind::insert:
            return insert_rows(place, step, out);
        case step_kind::update:
            return run_statement(place.handle, fmt::format("UPDATE {} SET w = {} WHERE k >= {} AND k < {}",
                                                           place.table, step.value, step.low, step.high));
        case step_kind::remove:
            return run_statement(place.handle, fmt::format("DELETE FROM {} WHERE k >= {} AND k < {}",
                                                           place.table, step.low, step.high));
        case step_kind::import_deduplicated:
        case step_kind::import_plain:
            return import_rows(place, step, out);
        case step_kind::select_rows:
            return read_selected(place, out);
        case step_kind::bulk_read:
            return read_in_bulk(place, out, false);
        case step_kind::bulk_arrow_read:
            return read_in_bulk(place, out, true);
        case step_kind::local_read:
            return read_locally(place, out);
        case step_kind::random_read:
            return read_at_random(place, out);
        case step_kind::copy_rows:
            return read_copied(place, out);
        case step_kind::query_arrow:
            return read_exported(place, out);
        }
        return yvo_e_invalid_argument;
    });
}

} // namespace yvo::soak
