// The operations that read rows: a successful read must hold what the
// model holds, and nothing else.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <fstream>
#include <functional>

namespace yvo::soak {

namespace {

// What a read of `table` that answered `code` tells of the model.
void check_read(soak_context & context, const std::string & table, yvo_error_t code, const seen_table & seen,
                operation_result & out)
{
    if (code != yvo_e_ok && code != yvo_e_partial_failure) return;
    auto found = context.model.differences(table, seen, code == yvo_e_ok);
    out.problems.insert(out.problems.end(), found.begin(), found.end());
}

std::string read_table(soak_context & context)
{
    auto present = present_tables(context);
    return present.empty() ? context.chance.pick(context.table_names) : context.chance.pick(present);
}

// The rows of a CSV file COPY wrote; a line it cannot read is a problem.
seen_table csv_rows(const std::filesystem::path & path, std::vector<std::string> & problems)
{
    seen_table out;
    out.exists = true;
    std::ifstream file{path};
    std::string line;
    if (!std::getline(file, line) || line != "$timestamp,v,u") {
        problems.push_back(
            fmt::format("the file COPY wrote, {}, begins with '{}', not its header", path.string(), line));
        return out;
    }
    while (std::getline(file, line)) {
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        try {
            if (first == std::string::npos || second == std::string::npos) throw std::invalid_argument{line};
            const auto time = csv_second(line.substr(0, first));
            if (time < 0) throw std::invalid_argument{line};
            out.rows.push_back({time, std::stoll(line.substr(first + 1, second - first - 1)),
                                std::stoll(line.substr(second + 1))});
        } catch (const std::exception &) {
            problems.push_back(fmt::format(
                "the file COPY wrote, {}, holds a line that does not read back: '{}'", path.string(), line));
        }
    }
    return out;
}

// Every row written so far lies in it.
yvo_ts_range_t written_rows(std::uint64_t number)
{
    return {{first_second, 0}, {row_second(number + 1, 0), 0}};
}

// A read through a reader's calls: `read` runs as the operation's timed
// call, adding the rows it hands out to what it was given, and what it
// handed out is checked against the model.
operation_result reader_read(soak_context & context, const std::string & table, std::string kind,
                             std::string statement,
                             const std::function<yvo_error_t(seen_table &, operation_result &)> & read)
{
    operation_result out;
    out.kind = std::move(kind);
    out.statement = std::move(statement);
    seen_table seen;
    seen.exists = true;
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] { return read(seen, out); });
    check_read(context, table, out.reply.code, seen, out);
    return out;
}

} // namespace

operation_result select_rows(soak_context & context, std::uint64_t)
{
    const auto table = read_table(context);
    operation_result out;
    out.kind = "SELECT";
    out.statement = fmt::format("SELECT $timestamp, v, u FROM {}", table);
    seen_table seen;
    out.reply = timed_query(context.handle, out.statement,
                            [&](const yvo_query_result_t & r) { seen = result_rows(r); });
    check_read(context, table, out.reply.code, seen, out);
    return out;
}

operation_result bulk_read(soak_context & context, std::uint64_t)
{
    const auto table = read_table(context);
    return reader_read(context, table, "bulk read", fmt::format("bulk read of v, u of {}", table),
                       [&](seen_table & seen, operation_result &) {
                           return bulk_read_rows(context.handle, table, seen.rows);
                       });
}

operation_result copy_to_file(soak_context & context, std::uint64_t number)
{
    const auto table = read_table(context);
    const auto path = context.folder / fmt::format("copy_{}.csv", number);
    operation_result out;
    out.kind = "COPY";
    out.statement =
        fmt::format("COPY (SELECT $timestamp, v, u FROM {}) INTO '{}' FORMAT CSV", table, path.string());
    out.reply = timed_query(context.handle, out.statement);
    std::error_code error;
    const bool written = std::filesystem::exists(path, error);
    if (out.reply.code == yvo_e_ok) {
        if (!written) {
            out.problems.push_back(fmt::format("COPY answered success and {} does not exist", path.string()));
        } else {
            const auto seen = csv_rows(path, out.problems);
            check_read(context, table, out.reply.code, seen, out);
        }
    } else if (written) {
        out.problems.push_back(fmt::format("COPY failed and left {} behind", path.string()));
    }
    std::filesystem::remove(path, error);
    return out;
}

operation_result local_table_read(soak_context & context, std::uint64_t number)
{
    const auto table = read_table(context);
    const bool stream = context.chance.chance(30);
    return reader_read(
        context, table, stream ? "local table stream" : "local table read",
        fmt::format("yvo_ts_local_table_init({}, v, u), then yvo_ts_table_{}_ranges", table,
                    stream ? "stream" : "get"),
        [&](seen_table & seen, operation_result &) {
            const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}, {"u", yvo_ts_column_int64}};
            yvo_local_table_t reader = nullptr;
            yvo_error_t code = yvo_ts_local_table_init(context.handle, table.c_str(), columns, 2, &reader);
            if (code != yvo_e_ok) return code;
            const auto range = written_rows(number);
            code = stream ? yvo_ts_table_stream_ranges(reader, &range, 1)
                          : yvo_ts_table_get_ranges(reader, &range, 1);
            yvo_timespec_t time{};
            while (code == yvo_e_ok && (code = yvo_ts_table_next_row(reader, &time)) == yvo_e_ok) {
                // An empty cell reads -1, as in result_rows.
                std::int64_t v = 0;
                std::int64_t u = 0;
                if (yvo_ts_row_get_int64(reader, 0, &v) != yvo_e_ok) v = -1;
                if (yvo_ts_row_get_int64(reader, 1, &u) != yvo_e_ok) u = -1;
                seen.rows.push_back({time.tv_sec, v, u});
            }
            yvo_release(context.handle, reader);
            return code == yvo_e_iterator_end ? yvo_e_ok : code;
        });
}

operation_result random_read(soak_context & context, std::uint64_t number)
{
    const auto table = read_table(context);
    return reader_read(
        context, table, "random reader",
        fmt::format("yvo_random_reader_init({}, $timestamp, v, u), then yvo_random_reader_fetch", table),
        [&](seen_table & seen, operation_result & out) {
            const char * columns[] = {"$timestamp", "v", "u"};
            yvo_random_reader_t reader = nullptr;
            yvo_error_t code =
                yvo_random_reader_init(context.handle, table.c_str(), columns, 3, nullptr, &reader);
            if (code != yvo_e_ok) return code;
            const auto range = written_rows(number);
            yvo_exp_batch_push_table_data_t data{};
            code = yvo_random_reader_fetch(reader, &range, 1, &data);
            // No row: no arrays.
            if (code == yvo_e_ok && data.row_count != 0 && data.column_count == 2) {
                const auto * v = static_cast<const std::int64_t *>(data.columns[0].data);
                const auto * u = static_cast<const std::int64_t *>(data.columns[1].data);
                for (std::size_t r = 0; r < data.row_count; ++r)
                    seen.rows.push_back({data.timestamps[r].tv_sec, v[r], u[r]});
            } else if (code == yvo_e_ok && data.row_count != 0) {
                out.problems.push_back(
                    fmt::format("the random reader of {} gave {} columns beside $timestamp, not 2", table,
                                data.column_count));
            }
            yvo_release(context.handle, reader);
            return code;
        });
}

} // namespace yvo::soak
