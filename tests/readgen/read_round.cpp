#include "readgen/read_round.hpp"

#include "readgen/read_checks.hpp"

#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <chrono>
#include <random>

namespace yvo::readgen {

namespace {

std::string last_error_text(yvo_handle_t handle)
{
    const yvo_string_t * message = nullptr;
    std::string text;
    if (yvo_get_last_error(handle, nullptr, &message) == yvo_e_ok && message != nullptr) {
        text.assign(message->data, message->length);
        yvo_release(handle, message);
    }
    return text;
}

// Creates `table` and pushes its rows by the columnar push: the mode, the
// order of the rows and how empty values are given are drawn.
std::string create_and_push(yvo_handle_t handle, std::mt19937_64 & random, const drawn_table & table)
{
    std::vector<std::string> symtables;
    const auto infos = column_infos(table, symtables);
    if (const auto code =
            yvo_ts_create_ex(handle, table.name.c_str(), static_cast<std::uint64_t>(table.shard_ms),
                             infos.data(), infos.size(), 0);
        code != yvo_e_ok)
        return fmt::format("yvo_ts_create_ex of {} gave {:#x}: {}", table.name, code,
                           last_error_text(handle));
    if (table.times.empty()) return {};
    std::vector<yvo_exp_batch_push_column_t> columns;
    for (const auto & column : table.columns)
        // Symbol columns are pushed as their texts.
        columns.push_back({column.name.c_str(),
                           column.type == yvo_ts_column_symbol ? yvo_ts_column_string : column.type,
                           column.push_data()});
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table.name.c_str();
    pushed.data = {table.times.size(), columns.size(), table.times.data(), columns.data()};
    const auto mode = random() % 2 == 0 ? yvo_exp_batch_push_transactional : yvo_exp_batch_push_fast;
    if (const auto code = yvo_exp_batch_push(handle, mode, &pushed, nullptr, 1); code != yvo_e_ok)
        return fmt::format("the push of {} gave {:#x}: {}", table.name, code, last_error_text(handle));
    return {};
}

void drop(yvo_handle_t handle, const std::string & table)
{
    yvo_query_result_t * result = nullptr;
    (void)yvo_query(handle, ("DROP TABLE " + table).c_str(), &result);
    if (result != nullptr) yvo_release(handle, result);
}

} // namespace

int run_round(const round_options & options)
{
    const auto started = std::chrono::steady_clock::now();
    test_node::cluster nodes{{.nodes = 3}};
    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) {
        fmt::print(stderr, "read round: could not connect to the test cluster\n");
        return 2;
    }
    check_tally tally;
    std::size_t rows = 0;
    std::size_t tables = 0;
    for (const std::uint64_t seed : options.seeds) {
        std::mt19937_64 random{seed};
        for (std::size_t t = 0; t < options.tables_per_seed; ++t) {
            const drawn_table table = draw_table(random, fmt::format("s{}_t{}", seed, t), options.limits);
            const drawn_table twin = draw_twin(random, table, table.name + "_twin", options.limits);
            std::string failed = create_and_push(handle, random, table);
            if (failed.empty()) failed = create_and_push(handle, random, twin);
            if (!failed.empty()) {
                ++tally.checks;
                ++tally.failures;
                tally.messages.push_back(fmt::format("seed {}: {}", seed, failed));
            } else {
                const std::size_t before = tally.messages.size();
                check_table(handle, random, table, twin, options.arrow_folder, tally);
                for (std::size_t m = before; m < tally.messages.size(); ++m)
                    tally.messages[m] = fmt::format("seed {}: {}", seed, tally.messages[m]);
            }
            rows += table.times.size() + twin.times.size();
            tables += 2;
            if (options.verbose)
                fmt::print("seed {} {}: {} rows, {} columns, shards of {} ms; {} checks, {} failed so far\n",
                           seed, table.name, table.times.size(), table.columns.size(), table.shard_ms,
                           tally.checks, tally.failures);
            drop(handle, table.name);
            drop(handle, twin.name);
        }
    }
    yvo_close(handle);
    for (const auto & message : tally.messages)
        fmt::print("FAILED {}\n", message);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fmt::print("read round: {} seeds, {} tables, {} rows pushed, {} cells compared in {:.1f} s\n",
               options.seeds.size(), tables, rows, tally.cells, seconds);
    fmt::print("{} passed, {} failed\n", tally.checks - tally.failures, tally.failures);
    return tally.failures == 0 ? 0 : 1;
}

} // namespace yvo::readgen
