// Reads that one node of two answers late, after the handle's time-out,
// while the other has answered: every reader ends within its time-out and
// the retries it allows, with the time-out's code and a message naming the
// node, sends a bounded number of requests, and a COPY leaves the old
// target whole and no file of its own.

#include "api_test_support.hpp"
#include "late_cluster.hpp"
#include "scratch_folder.hpp"
#include "support/within_bound.hpp"

#include "client/readers/late_read_retries.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "log/logger.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;

constexpr int timeout_ms = late_cluster::timeout_ms;
constexpr int retries = yvo::client::late_read_retries;
constexpr std::size_t hours = late_cluster::hours;
constexpr yvo_ts_range_t whole = late_cluster::whole;

std::string content_of(const std::filesystem::path & path)
{
    std::ifstream in{path};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The warnings the library logs while a read runs: one per retry.
struct retry_warnings
{
    static inline std::mutex lock;
    static inline std::vector<std::string> seen;

    static void collect(yvo_log_level_t level, const std::uint64_t *, std::uint64_t, std::uint64_t,
                        const char * message, size_t size)
    {
        const std::string_view text{message, size};
        if (level != yvo_log_warning || text.find("sending the read again") == std::string_view::npos) return;
        const std::lock_guard held{lock};
        seen.emplace_back(text);
    }

    yvo_log_callback_id_t id = yvo_log_invalid_callback_id;
    retry_warnings()
    {
        yvo::log::init_logger(yvo::log::level::warning, std::chrono::hours{1});
        EXPECT_EQ(yvo_log_add_callback(&collect, &id), yvo_e_ok);
        yvo_log_option_set_sync(1);
    }
    ~retry_warnings()
    {
        yvo_log_option_set_sync(0);
        yvo_log_remove_callback(id);
        yvo::log::release_logger();
    }
    // The warnings since the last call (a call of the flat interface
    // drains the log before it returns).
    std::vector<std::string> take()
    {
        const std::lock_guard held{lock};
        return std::exchange(seen, {});
    }
};

// What a read gave: its code and the rows it handed out.
struct read_outcome
{
    yvo_error_t code = yvo_e_ok;
    std::size_t rows = 0;
};

struct late_read
{
    const char * reader;
    std::uint16_t message;
    // Prepares the reader (no fault yet), then makes node 1 late and reads.
    std::function<read_outcome(late_cluster &, const scratch_folder &)> read;
    // The read runs on late_cluster::fresh.
    bool on_fresh_handle = false;
};

std::size_t rows_of_stream(ArrowArrayStream * stream)
{
    ArrowArray array{};
    if (stream == nullptr || stream->get_next(stream, &array) != 0 || array.release == nullptr) return 0;
    const auto rows = static_cast<std::size_t>(array.length);
    array.release(&array);
    return rows;
}

// Every row left in the reader, block by block.
read_outcome read_blocks(late_cluster & c, yvo_bulk_reader_t reader, bool arrow, read_outcome done = {})
{
    for (;;) {
        if (arrow) {
            ArrowArrayStream * stream = nullptr;
            done.code = yvo_bulk_reader_get_data_arrow(reader, &stream, 0);
            done.rows += rows_of_stream(stream);
            yvo_release(c.handle, stream);
        } else {
            yvo_exp_batch_push_table_data_t * data = nullptr;
            done.code = yvo_bulk_reader_get_data(reader, &data, 0);
            done.rows += data == nullptr ? 0 : data->row_count;
            yvo_release(c.handle, data);
        }
        if (done.code != yvo_e_ok) break;
    }
    if (done.code == yvo_e_iterator_end) done.code = yvo_e_ok;
    return done;
}

// The bulk reader made before the node is late, read after.
read_outcome bulk_read(late_cluster & c, bool arrow)
{
    const yvo_bulk_reader_table_t table{"late", &whole, 1};
    yvo_bulk_reader_t reader = nullptr;
    EXPECT_EQ(yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader), yvo_e_ok);
    c.make_late(protocol::ts::bulk_reader::number);
    const auto done = read_blocks(c, reader, arrow);
    yvo_release(c.handle, reader);
    return done;
}

// The rows left in a local table reader once `done` read its ranges, and
// the failure of a row step that read a stream's next shard; releases the
// reader.
read_outcome local_rows(late_cluster & c, yvo_local_table_t reader, read_outcome done)
{
    yvo_timespec_t time{};
    while (done.code == yvo_e_ok) {
        const yvo_error_t step = yvo_ts_table_next_row(reader, &time);
        if (step != yvo_e_ok) {
            if (step != yvo_e_iterator_end) done.code = step;
            break;
        }
        ++done.rows;
    }
    yvo_release(c.handle, reader);
    return done;
}

const std::string old_target = "the old target, kept whole\n";

const late_read late_reads[] = {
    {"bulk reader fetch", protocol::ts::bulk_reader::number,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_bulk_reader_table_t table{"late", &whole, 1};
         yvo_bulk_reader_t reader = nullptr;
         c.make_late(protocol::ts::bulk_reader::number);
         read_outcome done{yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader)};
         if (done.code == yvo_e_ok) done = read_blocks(c, reader, false);
         yvo_release(c.handle, reader);
         return done;
     }},
    {"bulk reader get_data", protocol::ts::bulk_reader::number,
     [](late_cluster & c, const scratch_folder &) { return bulk_read(c, false); }},
    {"bulk reader get_data_arrow", protocol::ts::bulk_reader::number,
     [](late_cluster & c, const scratch_folder &) { return bulk_read(c, true); }},
    {"COPY", protocol::ts::bulk_reader::number,
     [](late_cluster & c, const scratch_folder & folder) {
         const auto target = folder.path / "copy.csv";
         std::ofstream{target} << old_target;
         // The first pass (before the target is opened) is answered.
         c.make_late(protocol::ts::bulk_reader::number, 1);
         yvo_query_result_t * result = nullptr;
         read_outcome done{yvo_query(
             c.handle, ("COPY (SELECT v FROM late) INTO '" + target.string() + "' FORMAT CSV").c_str(),
             &result)};
         yvo_release(c.handle, result);
         if (done.code == yvo_e_ok) {
             const auto text = content_of(target);
             // The lines after the header.
             done.rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
         }
         return done;
     }},
    {"random reader", protocol::ts::evaluate_select::number,
     [](late_cluster & c, const scratch_folder &) {
         const char * columns[] = {"$timestamp", "v"};
         yvo_random_reader_t reader = nullptr;
         EXPECT_EQ(yvo_random_reader_init(c.handle, "late", columns, 2, nullptr, &reader), yvo_e_ok);
         c.make_late(protocol::ts::evaluate_select::number);
         yvo_exp_batch_push_table_data_t data{};
         const read_outcome done{yvo_random_reader_fetch(reader, &whole, 1, &data), data.row_count};
         yvo_release(c.handle, reader);
         return done;
     }},
    {"local table reader", protocol::ts::get_range::number,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(c.handle, "late", columns, 1, &reader), yvo_e_ok);
         c.make_late(protocol::ts::get_range::number);
         read_outcome done{yvo_ts_table_get_ranges(reader, &whole, 1)};
         return local_rows(c, reader, done);
     }},
    {"local table stream's row step", protocol::ts::get_range::number,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(c.handle, "late", columns, 1, &reader), yvo_e_ok);
         // The stream's first shard comes in time; the row step reads the
         // next ones.
         const read_outcome done{yvo_ts_table_stream_ranges(reader, &whole, 1)};
         c.make_late(protocol::ts::get_range::number);
         return local_rows(c, reader, done);
     }},
};

// Reads whose shards' listing node 1 answers late, after the time-out,
// every time: the listing is passed over, as any failed listing, and the
// shards are asked one by one.
const late_read late_listings[] = {
    {"bulk reader fetch", protocol::ts::get_shards::number,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_bulk_reader_table_t table{"late", &whole, 1};
         yvo_bulk_reader_t reader = nullptr;
         c.make_late(protocol::ts::get_shards::number);
         read_outcome done{yvo_bulk_reader_fetch(c.handle, nullptr, 0, &table, 1, &reader)};
         if (done.code == yvo_e_ok) done = read_blocks(c, reader, false);
         yvo_release(c.handle, reader);
         return done;
     }},
    {"local table stream", protocol::ts::get_shards::number,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
         yvo_local_table_t reader = nullptr;
         EXPECT_EQ(yvo_ts_local_table_init(c.handle, "late", columns, 1, &reader), yvo_e_ok);
         c.make_late(protocol::ts::get_shards::number);
         read_outcome done{yvo_ts_table_stream_ranges(reader, &whole, 1)};
         return local_rows(c, reader, done);
     }},
};

// Readers made while the node that holds the table's definition answers
// every request late, on a handle that has not read the definition yet.
const late_read late_inits[] = {
    {"local table init", 0,
     [](late_cluster & c, const scratch_folder &) {
         const yvo_ts_column_info_t columns[] = {{"v", yvo_ts_column_int64}};
         yvo_local_table_t reader = nullptr;
         c.make_late(0, 0, c.owner_of("late"));
         const read_outcome done{yvo_ts_local_table_init(c.fresh, "late", columns, 1, &reader)};
         yvo_release(c.fresh, reader);
         return done;
     },
     true},
    {"random reader init", 0,
     [](late_cluster & c, const scratch_folder &) {
         const char * columns[] = {"$timestamp", "v"};
         yvo_random_reader_t reader = nullptr;
         c.make_late(0, 0, c.owner_of("late"));
         const read_outcome done{yvo_random_reader_init(c.fresh, "late", columns, 2, nullptr, &reader)};
         yvo_release(c.fresh, reader);
         return done;
     },
     true},
};

// One read of `read` on a fresh cluster whose node 1 is late `times` times.
struct measured_read
{
    read_outcome outcome;
    std::chrono::milliseconds took{0};
    // Requests of the read's message that the late node served.
    std::size_t sent = 0;
    std::pair<yvo_error_t, std::string> last;
    std::vector<std::string> warnings;
    std::vector<std::string> files;
    std::string target;

    measured_read(const late_read & read, std::uint32_t times, int stabilization_wait_ms = 0)
    {
        retry_warnings logged;
        late_cluster c{stabilization_wait_ms};
        c.times = times;
        scratch_folder folder{"late_reads"};
        const std::size_t before = c.served(1, read.message);
        const auto start = std::chrono::steady_clock::now();
        outcome = read.read(c, folder);
        took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        c.make_timely();
        sent = c.served(1, read.message) - before;
        last = last_error(read.on_fresh_handle ? c.fresh : c.handle);
        warnings = logged.take();
        files = folder.files();
        if (std::filesystem::exists(folder.path / "copy.csv")) target = content_of(folder.path / "copy.csv");
        std::printf(
            "%-28s late %u, wait %d ms: code 0x%08X, %zu rows in %lld ms, %zu requests to the late node, %zu "
            "retries; \"%s\"\n",
            read.reader, times, stabilization_wait_ms, outcome.code, outcome.rows,
            static_cast<long long>(took.count()), sent, warnings.size(), last.second.c_str());
    }
};

// The bound of a read that meets `time_outs` time-outs and `pauses`, timed
// against the same read on a cluster whose node answers in time in the same
// run.
yvo::test::time_bound late_read_bound(const late_read & read, int time_outs, std::chrono::milliseconds pauses,
                                      std::chrono::milliseconds margin)
{
    const measured_read plain{read, 0};
    EXPECT_EQ(plain.outcome.code, yvo_e_ok) << plain.last.second;
    return yvo::api::test_support::late_read_bound(time_outs, pauses, plain.took, margin);
}

// Every attempt late: the read is sent again `retries` times, each logged,
// then fails with the time-out, within a bound that a loaded machine keeps
// (each attempt waits one time-out for every node and batch at once).
TEST(data_road_faults, a_read_that_one_node_answers_late_ends_with_the_time_out_after_bounded_retries)
{
    for (const auto & read : late_reads) {
        SCOPED_TRACE(read.reader);
        const auto most =
            late_read_bound(read, retries + 1, late_read_pauses(), std::chrono::milliseconds{700});
        const measured_read got{read, 1'000};
        EXPECT_EQ(got.outcome.code, yvo_e_timeout);
        EXPECT_EQ(got.last.first, yvo_e_timeout);
        EXPECT_NE(got.last.second.find("timed out"), std::string::npos) << got.last.second;
        // A local table's read names the node, the row step that read a
        // stream's next shard too.
        if (std::string_view{read.reader}.starts_with("local table")) {
            EXPECT_NE(got.last.second.find("did not answer within the handle's time-out of 1000 ms."),
                      std::string::npos)
                << got.last.second;
        }
        EXPECT_EQ(got.warnings.size(), static_cast<std::size_t>(retries));
        EXPECT_TRUE(yvo::test::within(got.took, most));
        // No flood: each attempt asks the late node for each shard at most
        // once, and the reads before the fault asked it a few times.
        EXPECT_LE(got.sent, (retries + 1) * hours);
        if (std::string_view{read.reader} == "COPY") {
            EXPECT_EQ(got.files, std::vector<std::string>{"copy.csv"});
            EXPECT_EQ(got.target, old_target);
        }
    }
}

// Late once: the retry reads every row exactly once, nothing of the late
// attempt (the rows of the node that did answer) comes twice, and COPY
// replaces its target.
TEST(data_road_faults, a_read_that_one_node_answers_late_once_is_sent_again_and_reads_every_row_once)
{
    for (const auto & read : late_reads) {
        SCOPED_TRACE(read.reader);
        const auto most =
            late_read_bound(read, retries + 1, late_read_pauses(), std::chrono::milliseconds{700});
        const measured_read got{read, 1};
        EXPECT_EQ(got.outcome.code, yvo_e_ok) << got.last.second;
        EXPECT_EQ(got.outcome.rows, hours);
        EXPECT_EQ(got.warnings.size(), 1u);
        EXPECT_TRUE(yvo::test::within(got.took, most));
        if (std::string_view{read.reader} == "COPY") {
            EXPECT_EQ(got.files, std::vector<std::string>{"copy.csv"});
            EXPECT_NE(got.target, old_target);
        }
    }
}

// A late listing costs one time-out and no retry: the read goes on without
// it and hands out every row once.
TEST(data_road_faults, a_read_whose_listing_one_node_answers_late_reads_the_shards_one_by_one)
{
    for (const auto & read : late_listings) {
        SCOPED_TRACE(read.reader);
        const auto most =
            late_read_bound(read, 1, std::chrono::milliseconds{0}, std::chrono::milliseconds{1000});
        const measured_read got{read, 1'000};
        EXPECT_EQ(got.outcome.code, yvo_e_ok) << got.last.second;
        EXPECT_EQ(got.outcome.rows, hours);
        EXPECT_TRUE(got.warnings.empty());
        EXPECT_TRUE(yvo::test::within(got.took, most));
    }
}

// With a stabilization wait, a read that a node leaves unanswered ends
// within the bound reader.h gives it: the local table and random readers
// within the three time-outs and the pauses of their own attempts, as
// without the wait (each of their time-outs already sent the read again),
// so that the wait adds less than one pass of re-stabilising would (its
// wait and the read again), measured against the same read without the
// wait in the same run; the bulk reader's fetch and COPY after up to three
// more runs, each after re-stabilising the ring. Found by the generated
// fault schedules: yvo_ts_table_get_ranges ran its read again after
// re-stabilising (13.2 s at a time-out of 1 s), yvo_ts_local_table_init and
// yvo_random_reader_init waited for the ring after their attempts (6.4 to
// 6.8 s; 31.9 and 38.9 s with every reply of the table's node late).
TEST(data_road_faults, a_read_with_a_stabilization_wait_keeps_the_bound_of_its_reader)
{
    const int wait_ms = timeout_ms;
    std::vector<const late_read *> reads;
    for (const auto & read : late_reads)
        reads.push_back(&read);
    for (const auto & read : late_inits)
        reads.push_back(&read);
    for (const late_read * read : reads) {
        SCOPED_TRACE(read->reader);
        const measured_read got{*read, 1'000, wait_ms};
        EXPECT_EQ(got.outcome.code, yvo_e_timeout) << got.last.second;
        const std::string_view name{read->reader};
        if (name == "bulk reader fetch" || name == "COPY") {
            // A hang's bound: each run's attempts, each re-stabilisation its
            // wait and a time-out.
            const int run_ms = timeout_ms * (retries + 2);
            EXPECT_LE(got.took.count(), run_ms + 3 * (wait_ms + timeout_ms + run_ms));
        } else {
            const measured_read without{*read, 1'000};
            EXPECT_EQ(without.outcome.code, yvo_e_timeout) << without.last.second;
            EXPECT_LT(got.took.count(), without.took.count() + wait_ms);
        }
    }
}

} // namespace YVO_FILE_ID
