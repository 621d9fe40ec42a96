// Reads of 1 M rows of (timestamp, int64, double, 16-byte string) over
// loopback, each beside a baseline measured in the same run:
// - the bulk reader, as flat blocks and as Arrow, from a node that answers
//   with a reply prepared before the timed loop (the client's own figure),
//   beside a plain loopback socket moving the reply's bytes into one buffer
//   that keeps them, as the client does (a socket that only drains them into
//   1 MiB is shown beside, "ratio_to_drain");
// - the local table reader walking the same rows and reading every cell,
//   beside a plain loop over the same values in arrays; its fetch from
//   prepared replies beside the plain socket moving their bytes;
// - end to end, the bulk reader reading the rows three test nodes store;
// - the random reader fetching the rows from a node that answers its select
//   with a reply prepared before the timed loop, beside the bulk reader
//   reading them from a prepared bulk reply: both figures are the client's
//   own, none of the test node's evaluation of the select.
// Each reports rows/s, MB/s and the ratio to its baseline; the bulk reads
// time a first read of the process on its own, outside the ratio.

#include "loopback_socket.hpp"
#include "side_by_side.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/local_table.hpp"
#include "client/readers/random_reader.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "node/connected_handle.hpp"
#include "node/wire_bytes.hpp"
#include "once_through.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/get_range.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;
using yvo::test_node::varint;
using yvo::test_node::word;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_day = 1000;
const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::size_t text_size = 16;

// The rows, a microsecond apart inside one daily shard.
struct rows
{
    std::vector<std::int64_t> offsets;
    std::vector<yvo_timespec_t> times;
    std::vector<yvo::timespec> stamps;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::string text;
    std::vector<yvo_string_t> strings;
    std::vector<yvo::slice> slices;

    rows()
    {
        text.resize(row_count * text_size);
        for (std::size_t i = 0; i < row_count; ++i) {
            offsets.push_back(static_cast<std::int64_t>(i) * 1000);
            times.push_back({first_day * 86'400 + static_cast<std::int64_t>(i / 1'000'000),
                             static_cast<std::int64_t>(i % 1'000'000) * 1000});
            stamps.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(i % 1000)});
            ints.push_back(static_cast<std::int64_t>(i));
            doubles.push_back(static_cast<double>(i) * 0.5);
            std::memset(text.data() + i * text_size, 'a' + static_cast<int>(i % 26), text_size);
        }
        for (std::size_t i = 0; i < row_count; ++i) {
            strings.push_back({text.data() + i * text_size, text_size});
            slices.emplace_back(std::string_view{text.data() + i * text_size, text_size});
        }
    }
};

const rows & data()
{
    static const rows r;
    return r;
}

const std::string t_name = "t", n_name = "n", x_name = "x", s_name = "s";

yvo::kernel::ts_root schema()
{
    yvo::kernel::ts_root root;
    root.shard_size = std::chrono::milliseconds{day_ms};
    root.columns = {{{t_name.data(), 1}, yvo::kernel::column_type::timestamp, 0, {}},
                    {{n_name.data(), 1}, yvo::kernel::column_type::int64, 1, {}},
                    {{x_name.data(), 1}, yvo::kernel::column_type::double_, 2, {}},
                    {{s_name.data(), 1}, yvo::kernel::column_type::string, 3, {}}};
    return root;
}

const yvo::time::interval whole_day{{first_day * 86'400, 0}, {(first_day + 1) * 86'400, 0}};

// The bulk reply of every row in one bucket, as a node encodes it.
std::string bulk_reply()
{
    namespace reply = yvo::protocol::ts::bulk_reply;
    const auto & r = data();
    std::vector<reply::bucket_result> buckets(1);
    auto & bucket = buckets.front();
    bucket.base_time = first_day * day_ms;
    bucket.time_offsets = r.offsets;
    bucket.columns.emplace(0, reply::column_values{r.stamps});
    bucket.columns.emplace(1, reply::column_values{r.ints});
    bucket.columns.emplace(2, reply::column_values{r.doubles});
    bucket.columns.emplace(3, reply::column_values{r.slices});
    return yvo::protocol::ts::encode_bulk_reader_reply(buckets);
}

// A range reply of one shard: the kind byte, then the payload of the column
// in the kind's wire layout (0 byte strings, 1 doubles, 2 integers, 3
// timespecs).
std::string range_reply(std::uint8_t kind)
{
    const auto & r = data();
    std::string out{static_cast<char>(kind)};
    out += varint(1) + varint(day_ms) + varint(first_day * day_ms) + varint(row_count);
    for (const auto offset : r.offsets)
        out += word(static_cast<std::uint64_t>(offset));
    if (kind == 0) out += std::string(9, '\xFF') + '\x01';
    out += varint(row_count);
    for (std::size_t i = 0; i < row_count; ++i) {
        switch (kind) {
        case 0:
            out += varint(text_size) + std::string{r.text.data() + i * text_size, text_size};
            break;
        case 1:
            out += word(std::bit_cast<std::uint64_t>(r.doubles[i]));
            break;
        case 2:
            out += word(static_cast<std::uint64_t>(r.ints[i]));
            break;
        default:
            out += word(static_cast<std::uint64_t>(r.stamps[i].tv_sec));
            out += word(static_cast<std::uint64_t>(r.stamps[i].tv_nsec));
        }
    }
    return out;
}

// The select reply of every row in one bucket, as a node encodes it: the
// scanned count, the bucket count, then the bucket's shard start, its time
// offsets and its columns n, x and s (kinds 2 integers, 1 doubles, 0 byte
// strings).
std::string select_reply()
{
    const auto & r = data();
    std::string out = varint(row_count) + varint(1) + varint(first_day * day_ms) + varint(row_count);
    for (const auto offset : r.offsets)
        out += word(static_cast<std::uint64_t>(offset));
    out += varint(3);
    out += varint(1) + '\x02' + varint(row_count);
    for (const auto value : r.ints)
        out += word(static_cast<std::uint64_t>(value));
    out += varint(2) + '\x01' + varint(row_count);
    for (const auto value : r.doubles)
        out += word(std::bit_cast<std::uint64_t>(value));
    out += varint(3) + '\x00' + varint(row_count);
    for (std::size_t i = 0; i < row_count; ++i)
        out += varint(text_size) + std::string{r.text.data() + i * text_size, text_size};
    return out;
}

// The bench table on every node of a cluster, and a handle connected to it.
struct read_session
{
    explicit read_session(std::size_t node_count) : nodes{{.nodes = node_count}}
    {
        nodes.tables().put("bench", schema());
        handle.emplace(nodes, 60'000);
    }

    // Every row pushed to the nodes; false when the push failed.
    bool push()
    {
        const auto & r = data();
        const yvo_exp_batch_push_column_t columns[] = {
            {"t", yvo_ts_column_timestamp, const_cast<yvo::timespec *>(r.stamps.data())},
            {"n", yvo_ts_column_int64, const_cast<std::int64_t *>(r.ints.data())},
            {"x", yvo_ts_column_double, const_cast<double *>(r.doubles.data())},
            {"s", yvo_ts_column_string, const_cast<yvo_string_t *>(r.strings.data())}};
        yvo_exp_batch_push_table_t table{};
        table.name = "bench";
        table.data = {row_count, 4, const_cast<yvo_timespec_t *>(r.times.data()), columns};
        return yvo::client::ts_batch_table_push(**handle, {yvo_exp_batch_push_fast, 0}, {&table, 1},
                                                nullptr) == yvo_e_ok;
    }

    yvo::test_node::cluster nodes;
    std::optional<yvo::test_node::connected_handle> handle;
};

enum class block_form
{
    flat,
    arrow
};

// Where a bulk read's time went: the fetch (schema, shard listing, the
// request and its reply), the block and the releases.
struct read_phases
{
    double fetch = 0;
    double block = 0;
    double release = 0;
};

// One bulk read of every row in one block; false when rows are missing.
bool bulk_read(yvo::client::node_client_base & handle, block_form form, read_phases * phases = nullptr)
{
    const char * wanted[] = {"t", "n", "x", "s"};
    const yvo_bulk_reader_table_t tables[] = {{"bench", nullptr, 0}};
    yvo_bulk_reader_internal * reader = nullptr;
    const auto t0 = clock_type::now();
    if (yvo::client::ts_bulk_reader_fetch(handle, wanted, tables, reader) != yvo_e_ok) return false;
    const auto t1 = clock_type::now();
    auto & bulk = *static_cast<yvo::client::bulk_reader *>(reader);
    bool whole = false;
    yvo_exp_batch_push_table_data_t * block = nullptr;
    ArrowArrayStream * stream = nullptr;
    if (form == block_form::flat) {
        whole = bulk.get_data(block, 0) == yvo_e_ok && block->row_count == row_count;
    } else {
        whole = bulk.get_data(stream, 0) == yvo_e_ok;
        if (whole) {
            ArrowArray batch{};
            whole =
                stream->get_next(stream, &batch) == 0 && batch.length == static_cast<std::int64_t>(row_count);
            if (batch.release != nullptr) batch.release(&batch);
        }
    }
    const auto t2 = clock_type::now();
    if (block != nullptr) handle.objects().release(block);
    if (stream != nullptr) handle.objects().release(stream);
    handle.objects().release(reader);
    if (phases != nullptr) {
        phases->fetch += std::chrono::duration<double>(t1 - t0).count();
        phases->block += std::chrono::duration<double>(t2 - t1).count();
        phases->release += std::chrono::duration<double>(clock_type::now() - t2).count();
    }
    return whole;
}

void bulk_reader_replay_vs_socket(benchmark::State & state, block_form form)
{
    read_session session{1};
    session.nodes.tables().add_shards(0, "bench", {first_day * day_ms});
    const auto reply = bulk_reply();
    session.nodes.set_replay(yvo::protocol::ts::bulk_reader::number, {reply});
    // One round outside the ratio first, for both: the first read of a
    // process maps its large blocks, which later reads reuse. Its time is
    // reported on its own ("first_read_ms").
    const auto first = clock_type::now();
    if (!bulk_read(**session.handle, form)) return state.SkipWithError("the read failed");
    const double first_read = std::chrono::duration<double>(clock_type::now() - first).count();
    yvo::bench::reply_baselines plain;
    plain.warm_up(reply.size());
    double read = 0;
    read_phases phases;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (!bulk_read(**session.handle, form, &phases)) return state.SkipWithError("the read failed");
        read += std::chrono::duration<double>(clock_type::now() - t0).count();
        plain.run(reply.size());
    }
    yvo::bench::report(state, row_count, read, plain.kept_seconds, reply.size());
    plain.report_drained(state, read);
    const double n = static_cast<double>(state.iterations());
    state.counters["fetch_ms"] = phases.fetch * 1e3 / n;
    state.counters["block_ms"] = phases.block * 1e3 / n;
    state.counters["release_ms"] = phases.release * 1e3 / n;
    state.counters["socket_ms"] = plain.kept_seconds * 1e3 / n;
    state.counters["first_read_ms"] = first_read * 1e3;
}

void random_reader_replay_vs_bulk_reader_replay(benchmark::State & state)
{
    read_session session{1};
    session.nodes.tables().add_shards(0, "bench", {first_day * day_ms});
    session.nodes.set_replay(yvo::protocol::ts::bulk_reader::number, {bulk_reply()});
    session.nodes.set_replay(yvo::protocol::ts::evaluate_select::number, {select_reply()});
    auto & handle = **session.handle;
    const char * columns[] = {"$timestamp", "n", "x", "s"};
    yvo_random_reader_internal * made = nullptr;
    if (yvo::client::ts_random_reader_init(handle, yvo::make_alias("bench"), columns, "", made) != yvo_e_ok)
        return state.SkipWithError("the random reader could not be made");
    auto & reader = *static_cast<yvo::client::random_reader *>(made);
    const yvo::time::interval_list ranges{whole_day};
    const auto fetch = [&] {
        yvo_exp_batch_push_table_data_t data{};
        return reader.fetch(ranges, data) == yvo_e_ok && data.row_count == row_count;
    };
    // The first read of each maps its large blocks; later reads reuse them.
    if (!fetch() || !bulk_read(handle, block_form::flat)) return state.SkipWithError("a read failed");
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (!fetch()) return state.SkipWithError("the fetch failed");
        subject += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        if (!bulk_read(handle, block_form::flat)) return state.SkipWithError("the bulk read failed");
        baseline += std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    handle.objects().release(made);
    yvo::bench::report(state, subject, baseline);
}

// End to end: the rows pushed to three nodes, read back from their stores.
void bulk_reader_nodes_vs_socket(benchmark::State & state)
{
    read_session session{3};
    if (!session.push()) return state.SkipWithError("the push failed");
    const auto bytes = bulk_reply().size();
    const auto first = clock_type::now();
    if (!bulk_read(**session.handle, block_form::flat)) return state.SkipWithError("the read failed");
    const double first_read = std::chrono::duration<double>(clock_type::now() - first).count();
    yvo::bench::reply_baselines plain;
    plain.warm_up(bytes);
    double read = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        if (!bulk_read(**session.handle, block_form::flat)) return state.SkipWithError("the read failed");
        read += std::chrono::duration<double>(clock_type::now() - t0).count();
        plain.run(bytes);
    }
    yvo::bench::report(state, row_count, read, plain.kept_seconds, bytes);
    plain.report_drained(state, read);
    state.counters["first_read_ms"] = first_read * 1e3;
}

// The plain loop over the rows' values in arrays, reading what a walk
// reads of every row: the walks' baseline, in seconds.
double plain_loop_seconds()
{
    const auto & r = data();
    const auto t0 = clock_type::now();
    std::int64_t plain_sum = 0;
    for (std::size_t i = 0; i < row_count; ++i) {
        benchmark::DoNotOptimize(r.text.data());
        plain_sum += r.offsets[i] % 1'000'000'000 + r.stamps[i].tv_nsec + r.ints[i] +
                     static_cast<std::int64_t>(r.doubles[i]) + r.slices[i].data()[0] +
                     static_cast<std::int64_t>(r.slices[i].size());
    }
    benchmark::DoNotOptimize(plain_sum);
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The counters of a walk beside its loop, both summed over the iterations.
void report_walk(benchmark::State & state, double walked, double looped)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["walk_ms"] = walked * 1e3 / n;
    state.counters["loop_ms"] = looped * 1e3 / n;
    state.counters["rows_per_s"] = n * static_cast<double>(row_count) / walked;
    state.counters["ratio_to_baseline"] = looped / walked;
}

// The local table's fetch from prepared range replies (one per column, in
// the order of its requests) beside the plain socket moving their bytes; then
// its walk over every row reading every cell, beside a plain loop over the
// same values in arrays: the ratio is the walk's.
void local_table_walk_vs_loop(benchmark::State & state)
{
    read_session session{1};
    std::vector<std::string> replies{range_reply(3), range_reply(2), range_reply(1), range_reply(0)};
    std::size_t reply_bytes = 0;
    for (const auto & reply : replies)
        reply_bytes += reply.size();
    session.nodes.set_replay(yvo::protocol::ts::get_range::number, std::move(replies));
    yvo::client::local_table table{**session.handle, yvo::make_alias("bench")};
    const yvo_ts_column_info_t columns[] = {{"t", yvo_ts_column_timestamp},
                                            {"n", yvo_ts_column_int64},
                                            {"x", yvo_ts_column_double},
                                            {"s", yvo_ts_column_string}};
    if (table.set_columns(columns) != yvo_e_ok) return state.SkipWithError("no columns");

    yvo::bench::reply_baselines plain;
    double fetched = 0, walked = 0, looped = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (table.get_ranges({&whole_day, 1}) != yvo_e_ok) return state.SkipWithError("the read failed");
        fetched += std::chrono::duration<double>(clock_type::now() - t0).count();
        plain.run(reply_bytes);

        t0 = clock_type::now();
        std::size_t seen = 0;
        std::int64_t sum = 0;
        yvo::timespec time;
        while (table.next_row(time) == yvo_e_ok) {
            yvo::timespec stamp;
            std::int64_t value = 0;
            double number = 0;
            const char * text = nullptr;
            std::size_t size = 0;
            table.row_get_timestamp(0, stamp);
            table.row_get_int64(1, value);
            table.row_get_double(2, number);
            table.row_get_string_no_copy(3, text, size);
            sum += time.tv_nsec + stamp.tv_nsec + value + static_cast<std::int64_t>(number) + text[0] +
                   static_cast<std::int64_t>(size);
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        walked += std::chrono::duration<double>(clock_type::now() - t0).count();
        if (seen != row_count) return state.SkipWithError("rows missing");

        looped += plain_loop_seconds();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fetch_ms"] = fetched * 1e3 / n;
    state.counters["fetch_ratio_to_socket"] = plain.kept_seconds / fetched;
    report_walk(state, walked, looped);
}

// The same walk through the flat interface (a call per row step and per
// cell, each checking the reader and reporting its outcome), beside the
// same plain loop. The rows are fetched once, outside the timed walk.
void local_table_interface_walk_vs_loop(benchmark::State & state)
{
    read_session session{1};
    session.nodes.set_replay(yvo::protocol::ts::get_range::number,
                             {range_reply(3), range_reply(2), range_reply(1), range_reply(0)});
    yvo_handle_t handle = nullptr;
    yvo_local_table_t table = nullptr;
    const auto close = [&] {
        if (handle != nullptr) yvo_close(handle);
    };
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok ||
        yvo_connect(handle, session.nodes.uri().c_str()) != yvo_e_ok) {
        close();
        return state.SkipWithError("no handle");
    }
    const yvo_ts_column_info_t columns[] = {{"t", yvo_ts_column_timestamp},
                                            {"n", yvo_ts_column_int64},
                                            {"x", yvo_ts_column_double},
                                            {"s", yvo_ts_column_string}};
    if (yvo_ts_local_table_init(handle, "bench", columns, 4, &table) != yvo_e_ok) {
        close();
        return state.SkipWithError("no reader");
    }
    const yvo_ts_range_t range{{whole_day.begin.tv_sec, whole_day.begin.tv_nsec},
                               {whole_day.end.tv_sec, whole_day.end.tv_nsec}};
    double walked = 0, looped = 0;
    for (auto _ : state) {
        if (yvo_ts_table_get_ranges(table, &range, 1) != yvo_e_ok) {
            close();
            return state.SkipWithError("the read failed");
        }
        auto t0 = clock_type::now();
        std::size_t seen = 0;
        std::int64_t sum = 0;
        yvo_timespec_t time;
        while (yvo_ts_table_next_row(table, &time) == yvo_e_ok) {
            yvo_timespec_t stamp;
            std::int64_t value = 0;
            double number = 0;
            const char * text = nullptr;
            std::size_t size = 0;
            yvo_ts_row_get_timestamp(table, 0, &stamp);
            yvo_ts_row_get_int64(table, 1, &value);
            yvo_ts_row_get_double(table, 2, &number);
            yvo_ts_row_get_string_no_copy(table, 3, &text, &size);
            sum += time.tv_nsec + stamp.tv_nsec + value + static_cast<std::int64_t>(number) + text[0] +
                   static_cast<std::int64_t>(size);
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
        walked += std::chrono::duration<double>(clock_type::now() - t0).count();
        if (seen != row_count) {
            close();
            return state.SkipWithError("rows missing");
        }

        looped += plain_loop_seconds();
    }
    close();
    report_walk(state, walked, looped);
}

BENCHMARK_CAPTURE(bulk_reader_replay_vs_socket, flat, block_form::flat)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK_CAPTURE(bulk_reader_replay_vs_socket, arrow, block_form::arrow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(local_table_walk_vs_loop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(local_table_interface_walk_vs_loop)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(bulk_reader_nodes_vs_socket)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(random_reader_replay_vs_bulk_reader_replay)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
