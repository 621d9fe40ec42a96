// A COPY reads its table in passes, one shard each here, and hands the rows
// to the file in blocks of 100 000: the test node holds one pass of it (the
// second, inside the first block, or the 31st, after the first block went to
// the file) while another client renames, drops and adds columns or changes
// the time to live. Each COPY must then write every row under the names its
// SELECT gives, with the values the table holds under them, or refuse,
// leaving the file that stood at the path before it. The probe prints what
// each COPY answered and what its file should hold; statement_check.mjs
// reads the files with DuckDB and the Arrow readers.

#include "held_copies.hpp"

#include "probe_json.hpp"

#include "node/test_node.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace yvo::duckdb_probe {

namespace {

// One row a second over shards of an hour: 34 shards, the first block of
// 100 000 rows read in 28 passes.
constexpr std::int64_t held_rows = 120'000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01
constexpr const char * file_before = "the file that stood here before the COPY\n";

struct selected_column
{
    std::string name;
    // What the file holds under it: "a" (r), "s" ("s<r>"), "c" ("c<r>"),
    // "x" (r / 4) or "null".
    std::string holds;
};

struct held_case
{
    const char * label;
    std::vector<std::string> changes;
    bool set_ttl_to_zero = false;
    std::vector<selected_column> selected;
    // The selected column the table no longer has, for a COPY that must
    // refuse (the file before staying at the path); empty: none.
    std::string missing;
};

// The table is ($timestamp, a INT64, c0 STRING, c6 DOUBLE, s STRING).
const std::vector<held_case> held_cases = {
    {"c0 dropped, c6 renamed c0, the time to live set to 0",
     {"DROP COLUMN c0", "RENAME COLUMN c6 TO c0"},
     true,
     {{"a", "a"}, {"c0", "x"}, {"s", "s"}},
     {}},
    {"the same, selecting c6 by its old name",
     {"DROP COLUMN c0", "RENAME COLUMN c6 TO c0"},
     true,
     {{"a", "a"}, {"c6", "x"}},
     "c6"},
    {"s renamed s2", {"RENAME COLUMN s TO s2"}, false, {{"s", "s"}, {"c6", "x"}}, {}},
    {"s dropped and added as INT64",
     {"DROP COLUMN s", "ADD s INT64"},
     false,
     {{"a", "a"}, {"s", "null"}},
     {}},
    {"the time to live set to 0", {}, true, {{"a", "a"}, {"c0", "c"}, {"c6", "x"}, {"s", "s"}}, {}},
    {"a dropped", {"DROP COLUMN a"}, false, {{"a", "a"}, {"s", "s"}}, "a"},
};

struct handle
{
    yvo_handle_t value = yvo_open_tcp();
    explicit handle(const std::string & uri)
    {
        if (value == nullptr || yvo_connect(value, uri.c_str()) != yvo_e_ok)
            throw std::runtime_error("cannot connect");
    }
    ~handle() { yvo_close(value); }
    handle(const handle &) = delete;
    handle & operator=(const handle &) = delete;
};

struct answer
{
    yvo_error_t code = yvo_e_ok;
    std::string message;
};

answer query(yvo_handle_t on, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    answer out{yvo_query(on, text.c_str(), &result), {}};
    if (result != nullptr) {
        out.message.assign(result->error_message.data, result->error_message.length);
        yvo_release(on, result);
    }
    return out;
}

void must(yvo_handle_t on, const std::string & text)
{
    if (const answer a = query(on, text); a.code != yvo_e_ok)
        throw std::runtime_error(fmt::format("{}: 0x{:08X} {}", text, a.code, a.message));
}

void make_table(yvo_handle_t on, const std::string & table)
{
    must(on, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, a INT64, c0 STRING, c6 DOUBLE, s STRING) "
                         "SHARD_SIZE = 1h",
                         table));
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> a;
    std::vector<double> x;
    std::vector<std::string> texts;
    for (std::int64_t r = 0; r < held_rows; ++r) {
        times.push_back({first_second + r, 0});
        a.push_back(r);
        x.push_back(static_cast<double>(r) / 4);
        texts.push_back(fmt::format("c{}", r));
        texts.push_back(fmt::format("s{}", r));
    }
    std::vector<yvo_string_t> c(held_rows);
    std::vector<yvo_string_t> s(held_rows);
    for (std::size_t r = 0; r < static_cast<std::size_t>(held_rows); ++r) {
        c[r] = {texts[2 * r].data(), texts[2 * r].size()};
        s[r] = {texts[2 * r + 1].data(), texts[2 * r + 1].size()};
    }
    const yvo_exp_batch_push_column_t columns[4] = {{"a", yvo_ts_column_int64, a.data()},
                                                    {"c0", yvo_ts_column_string, c.data()},
                                                    {"c6", yvo_ts_column_double, x.data()},
                                                    {"s", yvo_ts_column_string, s.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table.c_str();
    pushed.data = {times.size(), 4, times.data(), columns};
    if (yvo_exp_batch_push(on, yvo_exp_batch_push_transactional, &pushed, nullptr, 1) != yvo_e_ok)
        throw std::runtime_error("push failed");
}

// Holds the `at`-th read request the nodes get until released.
class held_read
{
  public:
    held_read(test_node::cluster & nodes, int at) : nodes_{nodes}, at_{at}
    {
        nodes_.set_request_pause([this](std::size_t, std::uint16_t message, bool carried) {
            if (message != protocol::ts::bulk_reader::number || carried) return;
            std::unique_lock lock{mutex_};
            if (++seen_ != at_) return;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        });
    }
    ~held_read()
    {
        release();
        nodes_.set_request_pause({});
    }
    held_read(const held_read &) = delete;
    held_read & operator=(const held_read &) = delete;

    // False when the read did not come within a minute (a hang, not a time).
    bool wait_until_held()
    {
        std::unique_lock lock{mutex_};
        return changed_.wait_for(lock, std::chrono::minutes{1}, [&] { return held_; });
    }
    void release()
    {
        const std::lock_guard lock{mutex_};
        released_ = true;
        changed_.notify_all();
    }

  private:
    test_node::cluster & nodes_;
    const int at_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
    bool held_ = false;
    bool released_ = false;
};

std::string read_file(const std::filesystem::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The names beside `path` that are not the file itself (a temporary left).
std::string left_beside(const std::filesystem::path & path)
{
    std::string out;
    for (const auto & entry : std::filesystem::directory_iterator{path.parent_path()})
        if (entry.path().filename().string().starts_with("." + path.filename().string()))
            out += (out.empty() ? "" : " ") + entry.path().filename().string();
    return out;
}

} // namespace

int held_copies(const std::string & dir)
{
    test_node::cluster nodes{test_node::cluster_options{1, 0}};
    const handle copier{nodes.uri()};
    const handle changer{nodes.uri()};
    // One shard a pass: a COPY is many reads.
    if (yvo_option_set_client_max_batch_load(copier.value, 1) != yvo_e_ok)
        throw std::runtime_error("cannot set the batch load");
    std::string printed;
    int number = 0;
    for (const held_case & c : held_cases)
        for (const auto & [format, hold_at] :
             {std::pair{"PARQUET", 2}, std::pair{"PARQUET", 31}, std::pair{"CSV", 31}}) {
            const std::string table = fmt::format("held{}", number);
            const std::filesystem::path path =
                std::filesystem::path{dir} /
                fmt::format("held_{}.{}", number++, format == std::string_view{"CSV"} ? "csv" : "parquet");
            make_table(changer.value, table);
            std::ofstream{path, std::ios::binary} << file_before;
            std::string list = "$timestamp";
            for (const auto & column : c.selected)
                list += ", " + column.name;
            const std::string statement = fmt::format("COPY (SELECT {} FROM {}) INTO '{}' FORMAT {}", list,
                                                      table, path.string(), format);
            answer copied;
            bool held = false;
            // The change that failed, if one did: the COPY is let go first.
            std::string change_failed;
            {
                held_read hold{nodes, hold_at};
                std::thread copying{[&] { copied = query(copier.value, statement); }};
                held = hold.wait_until_held();
                for (const auto & change : c.changes) {
                    const std::string text = fmt::format("ALTER TABLE {} {}", table, change);
                    if (const answer a = query(changer.value, text); held && a.code != yvo_e_ok)
                        change_failed = fmt::format("{}: 0x{:08X} {}", text, a.code, a.message);
                }
                if (held && c.set_ttl_to_zero)
                    if (const yvo_error_t code = yvo_ts_set_ttl(changer.value, table.c_str(), 0);
                        code != yvo_e_ok)
                        change_failed = fmt::format("yvo_ts_set_ttl({}, 0): 0x{:08X}", table, code);
                hold.release();
                copying.join();
            }
            if (!change_failed.empty()) throw std::runtime_error(change_failed);
            const std::string now = read_file(path);
            std::string names = "\"$timestamp\"";
            std::string holds = "\"time\"";
            for (const auto & column : c.selected) {
                names += "," + json_text(column.name);
                holds += "," + json_text(column.holds);
            }
            printed += fmt::format(
                "{}{{\"label\":{},\"statement\":{},\"file\":{},\"format\":\"{}\",\"held\":{},\"code\":{},"
                "\"message\":{},\"missing\":{},\"kept_before\":{},\"left_beside\":{},\"names\":[{}],"
                "\"holds\":[{}],\"rows\":{},\"first_ns\":\"{}\"}}",
                printed.empty() ? "" : ",", json_text(fmt::format("{}, read {} held", c.label, hold_at)),
                json_text(statement), json_text(path.string()),
                format == std::string_view{"CSV"} ? "csv" : "parquet", held, copied.code,
                json_text(copied.message), json_text(c.missing), now == file_before,
                json_text(left_beside(path)), names, holds, held_rows, first_second * 1'000'000'000);
        }
    std::cout << "{\"copies\":[" << printed << "]}\n";
    return 0;
}

} // namespace yvo::duckdb_probe
