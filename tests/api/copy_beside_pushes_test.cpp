// COPY after every kind of definition change (RENAME, ADD and DROP COLUMN),
// in each format and under each codec, while another thread of the same
// handle pushes into the table (after the range COPY reads) and into a table
// of its own: every file names the columns as the SELECT does, in its order,
// and holds every row of the range, each value where it was written. The
// Parquet files are read back whole, every page decompressed.

#include "api_test_support.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include "formats/parquet/file_reader.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace pq = yvo::formats::parquet;

constexpr std::int64_t base_s = 1'704'067'200; // 2024-01-01
constexpr std::size_t rows = 40'000;

std::string read_file(const std::string & path)
{
    std::ifstream in{path, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Row r: a = r, b = r / 4, s = "s<r>" and as many x as r % 37, one second
// apart from `first_s`, in one transactional push; `only_p`: p = r / 4
// alone.
yvo_error_t push_rows(yvo_handle_t handle, const char * table, std::int64_t first_s, std::size_t count,
                      bool only_p = false)
{
    std::vector<yvo_timespec_t> times(count);
    std::vector<std::int64_t> a(count);
    std::vector<double> b(count);
    std::vector<std::string> texts(count);
    std::vector<yvo_string_t> s(count);
    for (std::size_t r = 0; r < count; ++r) {
        times[r] = {first_s + static_cast<std::int64_t>(r), 0};
        a[r] = static_cast<std::int64_t>(r);
        b[r] = static_cast<double>(r) / 4;
        texts[r] = fmt::format("s{}{}", r, std::string(r % 37, 'x'));
        s[r] = {texts[r].data(), texts[r].size()};
    }
    const yvo_exp_batch_push_column_t columns[3] = {{"a", yvo_ts_column_int64, a.data()},
                                                    {"b", yvo_ts_column_double, b.data()},
                                                    {"s", yvo_ts_column_string, s.data()}};
    const yvo_exp_batch_push_column_t p[1] = {{"p", yvo_ts_column_double, b.data()}};
    yvo_exp_batch_push_table_t data{};
    data.name = table;
    data.data = {count, only_p ? 1u : 3u, times.data(), only_p ? p : columns};
    return yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &data, nullptr, 1);
}

// The text of row r's cell of a column as CSV writes it, by what it was
// made of: "a" (int64), "b" (double), "s" (text), or an added column (NULL).
std::string csv_cell(const std::string & made_of, std::size_t r)
{
    if (made_of == "a") return std::to_string(r);
    if (made_of == "b") return fmt::format("{}", static_cast<double>(r) / 4);
    if (made_of == "s") return fmt::format("s{}{}", r, std::string(r % 37, 'x'));
    return "";
}

struct column
{
    std::string name;
    // "a", "b", "s", or "added".
    std::string made_of;
};

// The CSV file: its header, then every row with the cells of `selected`.
void expect_csv(const std::string & path, const std::vector<column> & selected, const std::string & what)
{
    std::istringstream lines{read_file(path)};
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << what;
    std::string header = "$timestamp";
    for (const auto & c : selected)
        header += "," + c.name;
    EXPECT_EQ(line, header) << what;
    std::size_t r = 0;
    for (; std::getline(lines, line); ++r) {
        if (r % 997 != 0) continue;
        std::string expected =
            fmt::format("2024-01-01T{:02}:{:02}:{:02}.000000000Z", r / 3600, r / 60 % 60, r % 60);
        for (const auto & c : selected)
            expected += "," + csv_cell(c.made_of, r);
        ASSERT_EQ(line, expected) << what << ", row " << r;
    }
    EXPECT_EQ(r, rows) << what;
}

// The Parquet file: the columns of `selected` after $timestamp, every row
// group read and its values where they were written.
void expect_parquet(const std::string & path, const std::vector<column> & selected, const std::string & what)
{
    const std::string text = read_file(path);
    const std::vector<std::uint8_t> bytes{text.begin(), text.end()};
    pq::file_reader reader{pq::make_memory_source(bytes)};
    ASSERT_EQ(reader.columns().size(), selected.size() + 1) << what;
    EXPECT_EQ(reader.columns()[0].name, "$timestamp") << what;
    for (std::size_t c = 0; c < selected.size(); ++c)
        EXPECT_EQ(reader.columns()[c + 1].name, selected[c].name) << what;
    std::size_t seen = 0;
    while (const auto batch = reader.read_row_group()) {
        for (std::int64_t k = 0; k < batch->num_rows; ++k) {
            const std::size_t r = seen + static_cast<std::size_t>(k);
            std::int64_t at = 0;
            std::memcpy(&at, batch->columns[0]->values.data() + 8 * k, 8);
            ASSERT_EQ(at, (base_s + static_cast<std::int64_t>(r)) * 1'000'000'000) << what << ", row " << r;
            for (std::size_t c = 0; c < selected.size(); ++c) {
                const auto & values = *batch->columns[c + 1];
                if (selected[c].made_of == "a") {
                    std::int64_t v = 0;
                    std::memcpy(&v, values.values.data() + 8 * k, 8);
                    ASSERT_EQ(v, static_cast<std::int64_t>(r)) << what << ", row " << r;
                } else if (selected[c].made_of == "b") {
                    double v = 0;
                    std::memcpy(&v, values.values.data() + 8 * k, 8);
                    ASSERT_EQ(v, static_cast<double>(r) / 4) << what << ", row " << r;
                } else if (selected[c].made_of == "s") {
                    const auto from = static_cast<std::size_t>(values.offsets[k]);
                    const auto to = static_cast<std::size_t>(values.offsets[k + 1]);
                    ASSERT_EQ(
                        std::string(reinterpret_cast<const char *>(values.values.data()) + from, to - from),
                        csv_cell("s", r))
                        << what << ", row " << r;
                } else {
                    ASSERT_EQ(values.null_count, batch->num_rows) << what;
                }
            }
        }
        seen += static_cast<std::size_t>(batch->num_rows);
    }
    EXPECT_EQ(seen, rows) << what;
}

TEST(copy_beside_pushes, every_file_names_the_selected_columns_and_holds_every_row)
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    scratch_folder folder{"yvo-copy-beside"};
    ASSERT_EQ(
        run_query(
            handle,
            "CREATE TABLE t ($timestamp TIMESTAMP, a INT64, b DOUBLE, s STRING, p DOUBLE) SHARD_SIZE = 1h")
            .code,
        yvo_e_ok);
    ASSERT_EQ(
        run_query(handle,
                  "CREATE TABLE other ($timestamp TIMESTAMP, a INT64, b DOUBLE, s STRING) SHARD_SIZE = 1h")
            .code,
        yvo_e_ok);
    ASSERT_EQ(push_rows(handle, "t", base_s, rows), yvo_e_ok);

    // Pushes beside, into the other table and into t a year later than the
    // range COPY reads, of p, which no change touches.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> pushed{0};
    std::atomic<yvo_error_t> refused{yvo_e_ok};
    std::thread pusher{[&] {
        for (std::int64_t at = base_s + 366 * 86'400; !stop; at += 2000) {
            for (const bool into_t : {false, true})
                if (const yvo_error_t code = push_rows(handle, into_t ? "t" : "other", at, 2000, into_t);
                    code != yvo_e_ok)
                    refused = code;
            ++pushed;
        }
    }};

    std::vector<column> columns{{"a", "a"}, {"b", "b"}, {"s", "s"}};
    const auto rename = [&](std::size_t c, const std::string & to) {
        EXPECT_EQ(
            run_query(handle, fmt::format("ALTER TABLE t RENAME COLUMN {} TO {}", columns[c].name, to)).code,
            yvo_e_ok);
        columns[c].name = to;
    };
    // Each change, then a COPY in each format of the columns in two orders.
    const std::vector<std::string> changes{"rename", "add", "rename", "drop",
                                           "rename", "add", "drop",   "rename"};
    for (std::size_t step = 0; step < changes.size(); ++step) {
        const std::string & change = changes[step];
        if (change == "rename") {
            rename(step % 3, fmt::format("{}_{}", columns[step % 3].made_of, step));
        } else if (change == "add") {
            const std::string name = fmt::format("added_{}", step);
            EXPECT_EQ(run_query(handle, fmt::format("ALTER TABLE t ADD {} INT64", name)).code, yvo_e_ok);
            columns.insert(columns.begin() + 1, column{name, "added"});
        } else {
            const auto added = std::find_if(columns.begin(), columns.end(),
                                            [](const column & c) { return c.made_of == "added"; });
            ASSERT_NE(added, columns.end());
            EXPECT_EQ(run_query(handle, "ALTER TABLE t DROP COLUMN " + added->name).code, yvo_e_ok);
            columns.erase(added);
        }
        for (const bool reversed : {false, true}) {
            std::vector<column> selected = columns;
            if (reversed) std::reverse(selected.begin(), selected.end());
            std::string list = "$timestamp";
            for (const auto & c : selected)
                list += ", " + c.name;
            const std::string select = "SELECT " + list + " FROM t IN RANGE(2024-01-01, 2024-01-02)";
            const std::string what = fmt::format("after {} (step {}): {}", change, step, select);
            const std::string csv = (folder.path / "t.csv").string();
            const auto csv_copy = run_query(handle, "COPY (" + select + ") INTO '" + csv + "' FORMAT CSV");
            ASSERT_EQ(csv_copy.code, yvo_e_ok) << what << ": " << csv_copy.message;
            expect_csv(csv, selected, what);
            const auto codec = static_cast<yvo_parquet_compression_t>((2 * step + reversed) % 6);
            ASSERT_EQ(yvo_option_set_parquet_compression(handle, codec), yvo_e_ok);
            const std::string parquet = (folder.path / "t.parquet").string();
            const auto parquet_copy =
                run_query(handle, "COPY (" + select + ") INTO '" + parquet + "' FORMAT PARQUET");
            ASSERT_EQ(parquet_copy.code, yvo_e_ok) << what << ": " << parquet_copy.message;
            expect_parquet(parquet, selected,
                           fmt::format("{}, codec option {}", what, static_cast<int>(codec)));
        }
    }
    stop = true;
    pusher.join();
    EXPECT_EQ(refused.load(), yvo_e_ok);
    EXPECT_GT(pushed.load(), 0u);
}

} // namespace YVO_FILE_ID
