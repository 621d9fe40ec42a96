// A write or read on the run's handle while the second handle drops its
// table and makes it again under the name with other columns. The table is
// one of its own (made_again, of the soak's columns, with rows of the
// operation), outside the models: it goes at the end. One node's requests
// come late, or its answers, so that the change lands while the call runs.
// The table made again must hold no row, whatever the call answered: a
// write built for the table as it was (an INSERT, a push, an IMPORT) went to
// that table, or was refused. A read that answers 0 hands out the rows the
// table held before the drop, or none.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace yvo::soak {

namespace {

constexpr const char * made_table = "made_again";
constexpr const char * old_definition =
    "CREATE TABLE made_again ($timestamp TIMESTAMP, v INT64, u INT64) SHARD_SIZE = 10s";
constexpr const char * new_definition =
    "CREATE TABLE made_again ($timestamp TIMESTAMP, v INT64, z STRING) SHARD_SIZE = 10s";
// The rows the table holds before the change, and those the call writes.
constexpr std::int64_t held_rows = 5;
constexpr std::int64_t written_place = 10;

struct beside_call
{
    std::string statement;
    // Runs the call on the run's handle; the rows a read handed out go to
    // `rows`.
    std::function<answer(std::vector<seen_row> & rows)> run;
    bool reads = false;
};

// "($timestamp, v, u) VALUES (...), ..." for the places [from, from + count).
std::string values_text(std::uint64_t number, std::int64_t from, std::int64_t count)
{
    std::string out = "($timestamp, v, u) VALUES ";
    for (std::int64_t p = from; p < from + count; ++p)
        out += fmt::format("{}({}, {}, 0)", p == from ? "" : ", ", time_literal(row_second(number, p)),
                           row_id(number, p));
    return out;
}

answer push_rows(soak_context & context, std::uint64_t number, yvo_exp_batch_push_mode_t mode)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> us;
    for (std::int64_t p = written_place; p < written_place + 3; ++p) {
        times.push_back({row_second(number, p), 0});
        ids.push_back(row_id(number, p));
        us.push_back(0);
    }
    const yvo_exp_batch_push_column_t data[] = {{"v", yvo_ts_column_int64, ids.data()},
                                                {"u", yvo_ts_column_int64, us.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = made_table;
    table.data = {times.size(), 2, times.data(), data};
    return timed_call(context.handle,
                      [&] { return yvo_exp_batch_push(context.handle, mode, &table, nullptr, 1); });
}

// The rows of the CSV file COPY wrote ($timestamp, v, u); a line that does
// not read back is a problem.
void read_copied_rows(const std::filesystem::path & path, std::vector<seen_row> & rows,
                      std::vector<std::string> & problems)
{
    std::ifstream file{path};
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        const auto first = line.find(',');
        const auto second = first == std::string::npos ? first : line.find(',', first + 1);
        try {
            if (second == std::string::npos) throw std::invalid_argument{line};
            const auto at = csv_second(line.substr(0, first));
            if (at < 0) throw std::invalid_argument{line};
            rows.push_back({at, std::stoll(line.substr(first + 1, second - first - 1)),
                            std::stoll(line.substr(second + 1))});
        } catch (const std::exception &) {
            problems.push_back(
                fmt::format("COPY of {} wrote a line that does not read back: '{}'", made_table, line));
        }
    }
}

std::vector<beside_call> calls_beside(soak_context & context, std::uint64_t number,
                                      std::vector<std::string> & problems)
{
    const auto file = context.folder / fmt::format("made_again_{}.csv", number);
    const std::string insert =
        fmt::format("INSERT INTO {} {}", made_table, values_text(number, written_place, 3));
    const std::string import_statement =
        fmt::format("IMPORT INTO {} FILES (uris = ['{}'])", made_table, file.string());
    const std::string range = range_text({row_second(number, 0), row_second(number + 1, 0)});
    const std::string update = fmt::format("UPDATE {} SET u = u + 1 {}", made_table, range);
    const std::string erase = fmt::format("DELETE FROM {} {}", made_table, range);
    const std::string select = fmt::format("SELECT $timestamp, v, u FROM {}", made_table);
    const std::string copy =
        fmt::format("COPY (SELECT $timestamp, v, u FROM {}) INTO '{}' FORMAT CSV", made_table, file.string());
    return {
        {insert, [&context, insert](std::vector<seen_row> &) { return timed_query(context.handle, insert); }},
        {"yvo_exp_batch_push (transactional) of v and u",
         [&context, number](std::vector<seen_row> &) {
             return push_rows(context, number, yvo_exp_batch_push_transactional);
         }},
        {"yvo_exp_batch_push (fast) of v and u",
         [&context, number](std::vector<seen_row> &) {
             return push_rows(context, number, yvo_exp_batch_push_fast);
         }},
        {import_statement,
         [&context, number, file, import_statement](std::vector<seen_row> &) {
             {
                 std::ofstream out{file};
                 out << "$timestamp,v,u\n";
                 for (std::int64_t p = written_place; p < written_place + 3; ++p)
                     out << time_literal(row_second(number, p)) << "Z," << row_id(number, p) << ",0\n";
             }
             const auto reply = timed_query(context.handle, import_statement);
             std::error_code ignored;
             std::filesystem::remove(file, ignored);
             return reply;
         }},
        {update, [&context, update](std::vector<seen_row> &) { return timed_query(context.handle, update); }},
        {erase, [&context, erase](std::vector<seen_row> &) { return timed_query(context.handle, erase); }},
        {select,
         [&context, select](std::vector<seen_row> & rows) {
             return timed_query(context.handle, select,
                                [&](const yvo_query_result_t & result) { rows = result_rows(result).rows; });
         },
         true},
        {"bulk read of v and u of made_again",
         [&context](std::vector<seen_row> & rows) {
             return timed_call(context.handle,
                               [&] { return bulk_read_rows(context.handle, made_table, rows); });
         },
         true},
        {copy,
         [&context, copy, file, &problems](std::vector<seen_row> & rows) {
             const auto reply = timed_query(context.handle, copy);
             std::error_code error;
             const bool written = std::filesystem::exists(file, error);
             if (reply.code == yvo_e_ok && !written)
                 problems.push_back(fmt::format("{} answered success and wrote no file", copy));
             else if (reply.code != yvo_e_ok && written)
                 problems.push_back(fmt::format("{} failed and left {} behind", copy, file.string()));
             else if (written)
                 read_copied_rows(file, rows, problems);
             std::filesystem::remove(file, error);
             return reply;
         },
         true},
    };
}

// The ids of the rows a read handed out, against those the table held: all
// of them once, or none.
void judge_read(const std::vector<seen_row> & rows, const std::set<std::int64_t> & held,
                const std::string & statement, std::vector<std::string> & problems)
{
    std::set<std::int64_t> seen;
    for (const auto & row : rows)
        seen.insert(row.id);
    if (seen.size() == rows.size() && (seen.empty() || seen == held)) return;
    problems.push_back(
        fmt::format("{} answered 0 with {} rows ({} distinct); the table held {} before the drop and "
                    "none once made again: the read handed out neither state",
                    statement, rows.size(), seen.size(), held.size()));
}

} // namespace

operation_result table_made_again(soak_context & context, std::uint64_t number)
{
    operation_result out;
    out.kind = "table made again beside a call";
    random_source chance{number * 0xD1B54A32D192ED03ull + 0x2545F4914F6CDD1Dull};
    (void)timed_query(context.second_handle, fmt::format("DROP TABLE IF EXISTS {}", made_table));
    const auto made = timed_query(context.second_handle, old_definition);
    if (made.code != yvo_e_ok) {
        out.statement =
            fmt::format("(its table could not be made: 0x{:08X} \"{}\")", made.code, made.message);
        return out;
    }
    const auto filled = timed_query(
        context.handle, fmt::format("INSERT INTO {} {}", made_table, values_text(number, 0, held_rows)));
    std::set<std::int64_t> held;
    for (std::int64_t p = 0; p < held_rows; ++p)
        held.insert(row_id(number, p));

    auto calls = calls_beside(context, number, out.problems);
    const auto & call = chance.pick(calls);
    const auto late_node = static_cast<std::size_t>(chance.below(context.nodes.size()));
    const bool applied_late = chance.chance(50);
    context.nodes.change_faults([&](test_node::fault_switches & f) {
        f.nodes.at(late_node).reply = {applied_late ? test_node::fault::late_request
                                                    : test_node::fault::delay,
                                       1'000'000, std::chrono::milliseconds{300}};
    });
    std::vector<seen_row> rows;
    answer called;
    std::thread caller{[&] { called = call.run(rows); }};
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    const auto dropped = timed_query(context.second_handle, fmt::format("DROP TABLE {}", made_table));
    const auto again = timed_query(context.second_handle, new_definition);
    caller.join();
    context.nodes.change_faults([&](test_node::fault_switches & f) { f.nodes.at(late_node).reply = {}; });
    (void)context.nodes.wait_for_requests_on_their_way(std::chrono::seconds{10});

    std::int64_t counted = -1;
    answer count;
    if (again.code == yvo_e_ok) {
        count = timed_query(context.second_handle, fmt::format("SELECT count(v) FROM {}", made_table),
                            [&](const yvo_query_result_t & result) {
                                counted = result.row_count == 0
                                              ? 0
                                              : static_cast<std::int64_t>(result.rows[0][0].payload[0]);
                            });
        if (count.code == yvo_e_ok && counted != 0)
            out.problems.push_back(
                fmt::format("{} holds {} rows once made again with other columns after DROP "
                            "TABLE: rows of the table dropped, beside {} that answered 0x{:08X} "
                            "\"{}\"",
                            made_table, counted, call.statement, called.code, called.message));
    }
    if (call.reads && called.code == yvo_e_ok && filled.code == yvo_e_ok)
        judge_read(rows, held, call.statement, out.problems);
    (void)timed_query(context.second_handle, fmt::format("DROP TABLE IF EXISTS {}", made_table));

    out.statement = fmt::format(
        "{} on the run's handle (node {} {} by 300 ms), beside DROP TABLE {} (0x{:08X} \"{}\") and {} "
        "(0x{:08X} "
        "\"{}\") on the second handle: the call answered 0x{:08X} \"{}\"; the table made again holds {} rows",
        call.statement, late_node, applied_late ? "applying its requests late" : "answering late", made_table,
        dropped.code, dropped.message, new_definition, again.code, again.message, called.code, called.message,
        counted);
    out.reply = called;
    out.reply.took = std::max({called.took, dropped.took, again.took});
    return out;
}

} // namespace yvo::soak
