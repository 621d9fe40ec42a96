// COPY after every kind of definition change (RENAME, ADD and DROP COLUMN),
// in each format and under each codec, while another thread of the same
// handle pushes into the table (after the range COPY reads) and into a table
// of its own: every file names the columns as the SELECT does, in its order,
// and holds every row of the range, each value where it was written. The
// Parquet files are read back whole, every page decompressed.

#include "api_test_support.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"
#include "support/time_literal.hpp"

#include "formats/parquet/file_reader.hpp"
#include "node/test_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace pq = yvo::formats::parquet;

constexpr std::int64_t base_s = 1'704'067'200; // 2024-01-01
constexpr std::size_t rows = 40'000;

std::string read_all(std::istream & in)
{
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_file(const std::string & path)
{
    std::ifstream in{path, std::ios::binary};
    return read_all(in);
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

// t, whose columns the changes touch (p aside), and the tables of the
// pushes beside, of their own. `ttl`: t's time to live clause, if any.
void create_tables(yvo_handle_t handle, std::string_view shard_size, std::initializer_list<const char *> own,
                   std::string_view ttl = {})
{
    ASSERT_EQ(
        run_query(handle, fmt::format("CREATE TABLE t ($timestamp TIMESTAMP, a INT64, b DOUBLE, s STRING, "
                                      "p DOUBLE) SHARD_SIZE = {}{}",
                                      shard_size, ttl))
            .code,
        yvo_e_ok);
    for (const char * name : own)
        ASSERT_EQ(run_query(handle, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, a INT64, b DOUBLE, s "
                                                "STRING) SHARD_SIZE = 1h",
                                                name))
                      .code,
                  yvo_e_ok);
}

// Pushes beside the COPYs, from threads of their own, until they stop: each
// round `count` rows into a table of the thread's own and as many of p
// alone into t, far later than the range COPY reads.
struct pushes_beside
{
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> rounds{0};
    std::atomic<yvo_error_t> refused{yvo_e_ok};
    std::vector<std::thread> threads;

    void push_round(yvo_handle_t handle, const char * own, std::int64_t at, std::size_t count)
    {
        if (const yvo_error_t code = push_rows(handle, own, at, count); code != yvo_e_ok) refused = code;
        if (const yvo_error_t code = push_into_t(handle, at, count); code != yvo_e_ok) refused = code;
        ++rounds;
    }
    // A push that met two changes of t's columns at once (a column dropped
    // and one added) cannot be told from one that met a table made again
    // under the name: it is refused whole, nothing of it stored, and the
    // handle reads the definition anew, so the push is sent again, as a user
    // would (a lone RENAME or DROP the library sends again by itself). A few
    // in a row stand for changes one after the other.
    static yvo_error_t push_into_t(yvo_handle_t handle, std::int64_t at, std::size_t count)
    {
        constexpr int most_sendings = 4;
        yvo_error_t code = yvo_e_ok;
        for (int sent = 0; sent < most_sendings; ++sent)
            if (code = push_rows(handle, "t", at, count, true); code != yvo_e_column_not_found) break;
        return code;
    }
    // Every push was taken, those into t once sent again if need be.
    void stop()
    {
        join();
        EXPECT_EQ(refused.load(), yvo_e_ok);
        EXPECT_GT(rounds.load(), 0u);
    }
    // Also after a failed assertion left the test early.
    ~pushes_beside() { join(); }

  private:
    void join()
    {
        stopping = true;
        for (std::thread & thread : threads)
            if (thread.joinable()) thread.join();
    }
};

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

// The rows a COPY reads: `count` of them, as push_rows wrote them from
// `first_s` on.
struct copied_rows
{
    std::int64_t first_s = base_s;
    std::size_t count = rows;
};

// The CSV file: its header, then every row with the cells of `selected`
// (every 997th row looked at).
void expect_csv(const std::string & path, const std::vector<column> & selected, const std::string & what,
                copied_rows copied = {})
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
            yvo::test::time_literal(copied.first_s + static_cast<std::int64_t>(r)) + ".000000000Z";
        for (const auto & c : selected)
            expected += "," + csv_cell(c.made_of, r);
        ASSERT_EQ(line, expected) << what << ", row " << r;
    }
    EXPECT_EQ(r, copied.count) << what;
}

// The Parquet file: the columns of `selected` after $timestamp, every row
// group read and its values where they were written.
void expect_parquet(const std::string & path, const std::vector<column> & selected, const std::string & what,
                    copied_rows copied = {})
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
        // Each column of the kind it was made of (an added one may be any).
        for (std::size_t c = 0; c < selected.size(); ++c) {
            const auto & made_of = selected[c].made_of;
            const std::string_view format = batch->columns[c + 1]->format;
            const std::string_view expected = made_of == "a" ? "l" : made_of == "b" ? "g" : "u";
            if (made_of != "added") {
                ASSERT_EQ(format, expected) << what << ", column " << selected[c].name;
            }
        }
        for (std::int64_t k = 0; k < batch->num_rows; ++k) {
            const std::size_t r = seen + static_cast<std::size_t>(k);
            std::int64_t at = 0;
            std::memcpy(&at, batch->columns[0]->values.data() + 8 * k, 8);
            ASSERT_EQ(at, (copied.first_s + static_cast<std::int64_t>(r)) * 1'000'000'000)
                << what << ", row " << r;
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
    EXPECT_EQ(seen, copied.count) << what;
}

TEST(copy_beside_pushes, every_file_names_the_selected_columns_and_holds_every_row)
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle handle;
    ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    scratch_folder folder{"yvo-copy-beside"};
    create_tables(handle, "1h", {"other"});
    ASSERT_EQ(push_rows(handle, "t", base_s, rows), yvo_e_ok);

    // Pushes beside, into the other table and into t a year later than the
    // range COPY reads, of p, which no change touches.
    pushes_beside beside;
    beside.threads.emplace_back([&] {
        for (std::int64_t at = base_s + 366 * 86'400; !beside.stopping; at += 2000)
            beside.push_round(handle, "other", at, 2000);
    });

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
    beside.stop();
}

// What `expect` of the file against `columns` finds, as text; empty when
// the file holds them.
template <typename Expect> std::string failures_of(Expect && expect, const std::vector<column> & columns)
{
    ::testing::TestPartResultArray found;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter{
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &found};
        expect(columns);
    }
    std::string text;
    for (int i = 0; i < found.size(); ++i)
        text += found.GetTestPartResult(i).message() + std::string{"\n"};
    return text;
}

// What an outside write generator does around COPY that the test above does
// not, drawn from a seed: the definition changed by another handle than the
// COPY's (whose kept definition is then older than the table's, or has
// expired), names that pass from one column to another or come back after a
// DROP, a subset of the columns in any order, the CSV and the Parquet file
// written one after the other to one path while a reader holds the file
// before, every codec, pushes beside from another thread of the COPY's
// handle and from a third handle, changes of the time to live (which move
// the rows) among the others, and changes that land while both COPYs of the
// columns as they were run at once. Every run of the test draws new seeds:
// --gtest_repeat=N runs N times as many.
constexpr std::size_t stress_rows = 6'000;
constexpr std::size_t stress_seeds_per_run = 2;
constexpr std::size_t stress_steps = 10;

class copy_stress
{
  public:
    explicit copy_stress(std::uint64_t seed) : random_{seed} {}

    void run()
    {
        yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
        for (const yvo_handle_t handle : {copier_.get(), changer_.get(), pusher_.get()})
            ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
        const bool expiring = chance(50);
        ASSERT_EQ(yvo_option_set_table_cache_ttl(copier_, expiring ? 1000 : 60'000), yvo_e_ok);
        // A time to live that keeps every row, which the changes set to
        // another or to none: each moves the rows.
        create_tables(changer_, chance(50) ? "10min" : "1h", {"other", "other_2"},
                      chance(50) ? " TTL 20000d" : "");
        ASSERT_EQ(push_rows(changer_, "t", base_s, stress_rows), yvo_e_ok);

        // Into a table of their own and into t a year and two later than
        // the range COPY reads, of p, which no change touches; the COPY's
        // handle also copies the first rows of its own table now and then,
        // beside the COPYs of t, its pages compressed at the same time.
        pushes_beside beside;
        const std::uint64_t copies_seed = random_();
        beside.threads.emplace_back([&] {
            std::mt19937_64 copies{copies_seed};
            for (std::int64_t at = base_s + 366 * 86'400; !beside.stopping; at += 500) {
                beside.push_round(copier_, "other", at, 500);
                if (copies() % 2 == 0) copy_own("other", base_s + 366 * 86'400, copies() % 2 == 0);
            }
        });
        beside.threads.emplace_back([&] {
            for (std::int64_t at = base_s + 2 * 366 * 86'400; !beside.stopping; at += 500)
                beside.push_round(pusher_, "other_2", at, 500);
        });
        for (std::size_t step = 0; step < stress_steps && !::testing::Test::HasFatalFailure(); ++step) {
            SCOPED_TRACE(fmt::format("step {}", step));
            // The COPY's handle keeps the definition before the change.
            if (chance(40)) read_one_column();
            if (chance(35)) {
                // The other handle changes the table while the COPYs of the
                // columns as they were run.
                copy_beside_change();
                continue;
            }
            change_or_set_ttl();
            if (expiring && chance(25)) std::this_thread::sleep_for(std::chrono::milliseconds{1100});
            if (chance(30)) copy_old_name();
            copy_both();
        }
        beside.stop();
        // Nothing but the targets: no temporary stays beside them.
        for (const std::string & name : folder_.files())
            EXPECT_TRUE(name == "out" || name.starts_with("out.") || name.starts_with("beside.")) << name;
    }

  private:
    std::size_t draw(std::size_t count)
    {
        return std::uniform_int_distribution<std::size_t>{0, count - 1}(random_);
    }
    bool chance(std::size_t percent) { return draw(100) < percent; }
    std::string fresh_name() { return fmt::format("c{}", fresh_++); }

    void alter(const std::string & change)
    {
        // Most changes come from the other handle.
        const yvo_handle_t by = chance(20) ? copier_.get() : changer_.get();
        const auto answer = run_query(by, "ALTER TABLE t " + change);
        EXPECT_EQ(answer.code, yvo_e_ok) << change << ": " << answer.message;
    }

    void read_one_column()
    {
        const std::string & name = columns_[draw(columns_.size())].name;
        const auto answer =
            run_query(copier_, fmt::format("SELECT $timestamp, {} FROM t IN RANGE(2024-01-01, +1min)", name));
        EXPECT_EQ(answer.code, yvo_e_ok) << name << ": " << answer.message;
    }

    // A name a dropped column had, when one did and the draw takes it.
    std::string name_to_give()
    {
        if (dropped_.empty() || chance(50)) return fresh_name();
        const std::size_t k = draw(dropped_.size());
        std::string name = dropped_[k];
        dropped_.erase(dropped_.begin() + static_cast<std::ptrdiff_t>(k));
        return name;
    }

    void rename(std::size_t c, const std::string & to)
    {
        alter(fmt::format("RENAME COLUMN {} TO {}", columns_[c].name, to));
        renamed_away_.push_back(columns_[c].name);
        columns_[c].name = to;
    }

    // A name the table had and no column holds now: renamed away or
    // dropped.
    std::optional<std::string> old_name()
    {
        std::vector<std::string> names;
        for (const auto * gone : {&renamed_away_, &dropped_})
            for (const auto & name : *gone)
                if (std::ranges::find(columns_, name, &column::name) == columns_.end()) names.push_back(name);
        if (names.empty()) return std::nullopt;
        return names[draw(names.size())];
    }

    // A COPY that names a column by a name its change, which answered
    // before, took from it: refused in each format, its target left as it
    // was.
    void copy_old_name()
    {
        const auto name = old_name();
        if (!name) return;
        const std::string select =
            fmt::format("SELECT $timestamp, {} FROM t IN RANGE(2024-01-01, 2024-01-02)", *name);
        for (const char * format : {"CSV", "PARQUET"}) {
            const auto path = (folder_.path / "out.old_name").string();
            std::filesystem::remove(path);
            const auto copied =
                run_query(copier_, fmt::format("COPY ({}) INTO '{}' FORMAT {}", select, path, format));
            EXPECT_EQ(copied.code, yvo_e_column_not_found)
                << select << " (" << format << ", after the change answered): " << copied.message;
            EXPECT_FALSE(std::filesystem::exists(path)) << select << " (" << format << ")";
        }
    }

    // A change of the time to live, through the call or the statement: the
    // rows move to the buckets it names.
    void set_ttl()
    {
        static constexpr std::uint64_t days[] = {0, 20'000, 30'000};
        const std::uint64_t to = days[draw(3)];
        if (to == 0 || chance(50)) {
            const yvo_error_t code = yvo_ts_set_ttl(changer_, "t", to * 86'400'000);
            const auto message = last_error(changer_).second;
            EXPECT_EQ(code, yvo_e_ok) << "yvo_ts_set_ttl(" << to << " d): " << message;
        } else {
            alter(fmt::format("SET TTL {}d", to));
        }
    }

    // A change drawn as `change` draws it, or one of the time to live,
    // which leaves the columns as they are.
    void change_or_set_ttl()
    {
        if (chance(35))
            set_ttl();
        else
            change();
    }

    // A drawn subset of the columns in a drawn order, and the SELECT of the
    // range COPY reads.
    std::pair<std::vector<column>, std::string> drawn_select()
    {
        std::vector<column> selected = columns_;
        std::shuffle(selected.begin(), selected.end(), random_);
        selected.resize(1 + draw(selected.size()));
        std::string list = "$timestamp";
        for (const auto & c : selected)
            list += ", " + c.name;
        return {selected, "SELECT " + list + " FROM t IN RANGE(2024-01-01, 2024-01-02)"};
    }

    // The COPYs of the columns as the model has them, both formats at once
    // on threads of their own, while the other handle changes the table:
    // each answers with a file whose columns are those its SELECT names and
    // that holds every row, or refuses naming what it met.
    void copy_beside_change()
    {
        const auto [selected, select] = drawn_select();
        const auto codec = static_cast<yvo_parquet_compression_t>(draw(6));
        ASSERT_EQ(yvo_option_set_parquet_compression(copier_, codec), yvo_e_ok);
        const auto csv = (folder_.path / "beside.change.csv").string();
        const auto parquet = (folder_.path / "beside.change.parquet").string();
        query_table csv_copy;
        query_table parquet_copy;
        std::thread csv_thread{[&] {
            csv_copy = run_query(copier_, fmt::format("COPY ({}) INTO '{}' FORMAT CSV", select, csv));
        }};
        std::thread parquet_thread{[&] {
            parquet_copy =
                run_query(copier_, fmt::format("COPY ({}) INTO '{}' FORMAT PARQUET", select, parquet));
        }};
        std::this_thread::sleep_for(std::chrono::milliseconds{draw(30)});
        change_or_set_ttl();
        csv_thread.join();
        parquet_thread.join();
        const std::string what =
            fmt::format("{} beside a change (codec option {})", select, static_cast<int>(codec));
        // The same names, as the table defines them after the change: a
        // COPY that read after it holds those columns under them.
        std::optional<std::vector<column>> after{std::vector<column>{}};
        for (const auto & c : selected) {
            const auto now = std::ranges::find(columns_, c.name, &column::name);
            if (now == columns_.end()) {
                after.reset();
                break;
            }
            after->push_back(*now);
        }
        const auto refused_for_the_change = [](const query_table & copied) {
            return copied.code == yvo_e_column_not_found || copied.code == yvo_e_conflict;
        };
        const auto check = [&](const query_table & copied, const std::string & path, bool is_parquet) {
            const std::string format = is_parquet ? " (Parquet)" : " (CSV)";
            if (copied.code != yvo_e_ok) {
                EXPECT_TRUE(refused_for_the_change(copied)) << what << format << ": " << copied.message;
                return;
            }
            expect_one_definition(
                [&](const std::vector<column> & columns) {
                    if (is_parquet)
                        expect_parquet(path, columns, what + format, {base_s, stress_rows});
                    else
                        expect_csv(path, columns, what + format, {base_s, stress_rows});
                },
                selected, after, what + format);
        };
        check(csv_copy, csv, false);
        check(parquet_copy, parquet, true);
    }

    // A file a COPY beside a change wrote holds the columns as they were
    // before it, or, every name it reads still the table's, as after it:
    // `expect` is judged against each, and what it finds is reported when
    // neither holds.
    template <typename Expect>
    static void expect_one_definition(Expect && expect, const std::vector<column> & before,
                                      const std::optional<std::vector<column>> & after,
                                      const std::string & what)
    {
        const std::string as_before = failures_of(expect, before);
        if (as_before.empty()) return;
        const std::string as_after =
            after ? failures_of(expect, *after) : "no column holds every name after it";
        if (as_after.empty()) return;
        ADD_FAILURE() << what
                      << ": neither the columns before the change nor those after it.\nBefore: " << as_before
                      << "After: " << as_after;
    }

    void change()
    {
        const std::size_t kind = draw(4);
        if (kind == 0 || (kind == 1 && columns_.size() < 2)) {
            rename(draw(columns_.size()), name_to_give());
        } else if (kind == 1) {
            // Two columns swap their names, through a third.
            const std::size_t i = draw(columns_.size());
            const std::size_t j = (i + 1 + draw(columns_.size() - 1)) % columns_.size();
            const std::string first = columns_[i].name;
            const std::string second = columns_[j].name;
            rename(i, fresh_name());
            rename(j, first);
            rename(i, second);
        } else if (kind == 2 || columns_.size() < 3) {
            const std::string name = name_to_give();
            static constexpr const char * types[] = {"INT64", "DOUBLE", "STRING"};
            alter(fmt::format("ADD {} {}", name, types[draw(3)]));
            columns_.push_back({name, "added"});
        } else {
            const std::size_t c = draw(columns_.size());
            alter("DROP COLUMN " + columns_[c].name);
            dropped_.push_back(columns_[c].name);
            columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(c));
        }
    }

    // The first 500 rows of `own`, which push_beside wrote first from
    // `from` on, by the COPY's handle on the pushing thread.
    void copy_own(const char * own, std::int64_t from, bool parquet)
    {
        const std::string path = (folder_.path / (parquet ? "beside.parquet" : "beside.csv")).string();
        const std::string select = fmt::format("SELECT $timestamp, a, b, s FROM {} IN RANGE({}, +500s)", own,
                                               yvo::test::time_literal(from));
        const auto copied = run_query(
            copier_, fmt::format("COPY ({}) INTO '{}' FORMAT {}", select, path, parquet ? "PARQUET" : "CSV"));
        ASSERT_EQ(copied.code, yvo_e_ok) << select << ": " << copied.message;
        const std::vector<column> columns{{"a", "a"}, {"b", "b"}, {"s", "s"}};
        if (parquet)
            expect_parquet(path, columns, select, {from, 500});
        else
            expect_csv(path, columns, select, {from, 500});
    }

    // A drawn subset of the columns in a drawn order, as CSV and as
    // Parquet, to one path or two, each file read back whole; a reader that
    // opened the file before still reads what it held.
    void copy_both()
    {
        const auto [selected, select] = drawn_select();
        const bool one_path = chance(60);
        const bool parquet_first = chance(30);
        for (const bool parquet : {parquet_first, !parquet_first}) {
            const std::string path = (folder_.path / (one_path  ? "out"
                                                      : parquet ? "out.parquet"
                                                                : "out.csv"))
                                         .string();
            std::optional<std::ifstream> held;
            std::string before;
            if (std::filesystem::exists(path) && chance(40)) {
                before = read_file(path);
                held.emplace(path, std::ios::binary);
            }
            const auto codec = static_cast<yvo_parquet_compression_t>(draw(6));
            ASSERT_EQ(yvo_option_set_parquet_compression(copier_, codec), yvo_e_ok);
            const std::string what = fmt::format("{} ({}, codec option {})", select,
                                                 parquet ? "Parquet" : "CSV", static_cast<int>(codec));
            const auto copied = run_query(copier_, fmt::format("COPY ({}) INTO '{}' FORMAT {}", select, path,
                                                               parquet ? "PARQUET" : "CSV"));
            ASSERT_EQ(copied.code, yvo_e_ok) << what << ": " << copied.message;
            if (parquet)
                expect_parquet(path, selected, what, {base_s, stress_rows});
            else
                expect_csv(path, selected, what, {base_s, stress_rows});
            if (held) {
                EXPECT_EQ(read_all(*held), before) << what << ": the file a reader held before";
            }
        }
    }

    std::mt19937_64 random_;
    open_handle copier_;
    open_handle changer_;
    open_handle pusher_;
    scratch_folder folder_{"yvo-copy-stress"};
    std::vector<column> columns_{{"a", "a"}, {"b", "b"}, {"s", "s"}};
    std::vector<std::string> dropped_;
    std::vector<std::string> renamed_away_;
    std::size_t fresh_ = 0;
};

TEST(copy_beside_pushes, files_stay_whole_and_named_after_changes_by_other_handles)
{
    static std::uint64_t runs = 0;
    const std::uint64_t first = 1 + stress_seeds_per_run * runs++;
    for (std::uint64_t seed = first; seed < first + stress_seeds_per_run && !HasFatalFailure(); ++seed) {
        SCOPED_TRACE(fmt::format("seed {}", seed));
        copy_stress{seed}.run();
    }
}

// Another handle renames a column to a name the table had before (dropped
// or renamed away), then changes the time to live, which moves the rows;
// the COPY's handle, whose kept definition is older than both, writes each
// file under the names its SELECT gives, with the values of the columns
// that hold those names now.
struct renamed_case
{
    const char * what;
    std::vector<std::string> changes;
    std::vector<column> selected;
};

const renamed_case renamed_cases[] = {
    {"b renamed b2", {"RENAME COLUMN b TO b2"}, {{"b2", "b"}, {"a", "a"}}},
    {"a dropped, b renamed a", {"DROP COLUMN a", "RENAME COLUMN b TO a"}, {{"a", "b"}, {"s", "s"}}},
    {"a renamed x, b renamed a", {"RENAME COLUMN a TO x", "RENAME COLUMN b TO a"}, {{"a", "b"}, {"x", "a"}}},
    {"s renamed a after a dropped, one column", {"DROP COLUMN a", "RENAME COLUMN s TO a"}, {{"a", "s"}}},
};

TEST(copy_beside_pushes, a_copy_after_another_handles_rename_and_ttl_change_writes_the_names_it_selects)
{
    constexpr std::size_t count = 3'000;
    for (const auto & c : renamed_cases)
        for (const std::uint64_t ttl_ms : {std::uint64_t{0}, std::uint64_t{30'000} * 86'400'000}) {
            SCOPED_TRACE(fmt::format("{}, then yvo_ts_set_ttl({} ms)", c.what, ttl_ms));
            yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
            open_handle copier;
            open_handle changer;
            ASSERT_EQ(yvo_connect(copier, nodes.uri().c_str()), yvo_e_ok);
            ASSERT_EQ(yvo_connect(changer, nodes.uri().c_str()), yvo_e_ok);
            ASSERT_EQ(yvo_option_set_table_cache_ttl(copier, 60'000), yvo_e_ok);
            scratch_folder folder{"yvo-copy-renamed"};
            create_tables(changer, "1h", {}, " TTL 20000d");
            ASSERT_EQ(push_rows(changer, "t", base_s, count), yvo_e_ok);
            // The copier keeps the definition before the changes.
            ASSERT_EQ(
                run_query(copier, "SELECT $timestamp, a, b, s FROM t IN RANGE(2024-01-01, 2024-01-02)").code,
                yvo_e_ok);
            for (const auto & change : c.changes)
                ASSERT_EQ(run_query(changer, "ALTER TABLE t " + change).code, yvo_e_ok) << change;
            ASSERT_EQ(yvo_ts_set_ttl(changer, "t", ttl_ms), yvo_e_ok) << last_error(changer).second;

            std::string list = "$timestamp";
            for (const auto & selected : c.selected)
                list += ", " + selected.name;
            const std::string select = "SELECT " + list + " FROM t IN RANGE(2024-01-01, 2024-01-02)";
            for (int codec = 0; codec < 6; ++codec) {
                const std::string what = fmt::format("{} (codec option {})", select, codec);
                ASSERT_EQ(
                    yvo_option_set_parquet_compression(copier, static_cast<yvo_parquet_compression_t>(codec)),
                    yvo_e_ok);
                const std::string csv = (folder.path / "t.csv").string();
                const auto csv_copy =
                    run_query(copier, "COPY (" + select + ") INTO '" + csv + "' FORMAT CSV");
                ASSERT_EQ(csv_copy.code, yvo_e_ok) << what << ": " << csv_copy.message;
                expect_csv(csv, c.selected, what + " (CSV)", {base_s, count});
                const std::string parquet = (folder.path / "t.parquet").string();
                const auto parquet_copy =
                    run_query(copier, "COPY (" + select + ") INTO '" + parquet + "' FORMAT PARQUET");
                ASSERT_EQ(parquet_copy.code, yvo_e_ok) << what << ": " << parquet_copy.message;
                expect_parquet(parquet, c.selected, what + " (Parquet)", {base_s, count});
            }
        }
}

// Two handles COPY to one path at once, each its own columns in a format
// and codec of its own: the path then holds one file whole, as one of the
// COPYs that answered 0 wrote it (never pages of one under the other's
// footer), and nothing beside it. Every run draws new rounds.
TEST(copy_beside_pushes, copies_of_two_handles_to_one_path_leave_one_of_their_files_whole)
{
    constexpr std::size_t count = 6'000;
    constexpr int rounds = 30;
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    open_handle handles[2];
    for (const yvo_handle_t handle : {handles[0].get(), handles[1].get()})
        ASSERT_EQ(yvo_connect(handle, nodes.uri().c_str()), yvo_e_ok);
    scratch_folder folder{"yvo-copy-one-path"};
    create_tables(handles[0], "1h", {});
    ASSERT_EQ(push_rows(handles[0], "t", base_s, count), yvo_e_ok);
    const std::vector<std::vector<column>> selections{
        {{"a", "a"}, {"b", "b"}, {"s", "s"}}, {{"s", "s"}}, {{"b", "b"}, {"a", "a"}}};
    const std::uint64_t seed = std::random_device{}();
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937_64 random{seed};
    const std::string path = (folder.path / "out").string();
    for (int round = 0; round < rounds; ++round) {
        struct drawn_copy
        {
            std::vector<column> selected;
            bool parquet = false;
            query_table answer;
        };
        drawn_copy copies[2];
        for (std::size_t h = 0; h < 2; ++h) {
            copies[h].selected = selections[random() % selections.size()];
            copies[h].parquet = random() % 4 != 0;
            const auto codec = static_cast<yvo_parquet_compression_t>(random() % 6);
            ASSERT_EQ(yvo_option_set_parquet_compression(handles[h], codec), yvo_e_ok);
        }
        const auto copy = [&](std::size_t h) {
            std::string list = "$timestamp";
            for (const auto & c : copies[h].selected)
                list += ", " + c.name;
            copies[h].answer =
                run_query(handles[h], fmt::format("COPY (SELECT {} FROM t IN RANGE(2024-01-01, 2024-01-02)) "
                                                  "INTO '{}' FORMAT {}",
                                                  list, path, copies[h].parquet ? "PARQUET" : "CSV"));
        };
        const auto pause = std::chrono::microseconds{random() % 3'000};
        std::thread first{copy, 0};
        std::this_thread::sleep_for(pause);
        copy(1);
        first.join();
        const std::string what = fmt::format("round {}", round);
        const bool parquet_file = read_file(path).starts_with("PAR1");
        std::string found;
        bool one_holds = false;
        for (const drawn_copy & c : copies) {
            // Each replaces the file on its own, the later one last.
            EXPECT_EQ(c.answer.code, yvo_e_ok) << what << ": " << c.answer.message;
            if (c.answer.code != yvo_e_ok) continue;
            if (c.parquet != parquet_file) {
                found += fmt::format("a COPY wrote {}, the file is not\n", c.parquet ? "Parquet" : "CSV");
                continue;
            }
            const std::string failures = failures_of(
                [&](const std::vector<column> & selected) {
                    if (c.parquet)
                        expect_parquet(path, selected, what + " (Parquet)", {base_s, count});
                    else
                        expect_csv(path, selected, what + " (CSV)", {base_s, count});
                },
                c.selected);
            one_holds = one_holds || failures.empty();
            found += failures;
        }
        EXPECT_TRUE(one_holds) << what << ": the file is neither COPY's.\n" << found;
        EXPECT_EQ(folder.files(), std::vector<std::string>{"out"}) << what;
    }
}

} // namespace YVO_FILE_ID
