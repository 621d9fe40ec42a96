// The SELECT driver, each beside a baseline measured in the same run:
// - `SELECT *` of 1 M rows of (int64, double, 16-byte string, symbol) that
//   three loopback test nodes store: the raw-row policy's batches, the
//   folding of the nodes' buckets and the resolution of the symbol codes,
//   beside the bulk reader reading the same rows from the same nodes;
// - the same two from one node that answers both reads with the replies it
//   would send, prepared before the timed loop: the client's own figure,
//   without the test node's time;
// - the pairwise merge of two aggregation replies of 1 M int64 group keys
//   each, beside hinted inserts of the same entries into a plain absl B-tree.
// Each reports the subject's and the baseline's time and their ratio.

#include "side_by_side.hpp"
#include "stored_replies.hpp"

#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "once_through.hpp"
#include "query/select/execute_select.hpp"
#include "query/select/merge_aggregated.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/select_request_of.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::int64_t day = 86'400;
constexpr std::int64_t first_day = 1000;
const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::size_t text_size = 16;

boost::asio::const_buffer text(std::string_view value)
{
    return {value.data(), value.size()};
}

// The rows, over four daily shards; 64 different symbols.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::string bytes;
    std::vector<yvo_string_t> strings;
    std::vector<std::string> symbol_texts;
    std::vector<yvo_string_t> symbols;

    rows()
    {
        bytes.resize(row_count * text_size);
        for (std::size_t i = 0; i < 64; ++i)
            symbol_texts.push_back("SYM" + std::to_string(i));
        for (std::size_t i = 0; i < row_count; ++i) {
            const auto n = static_cast<std::int64_t>(i);
            times.push_back({first_day * day + n % 4 * day + n / 4 / 1000, n % 1000 * 1000});
            ints.push_back(n);
            doubles.push_back(static_cast<double>(n) * 0.5);
            std::memset(bytes.data() + i * text_size, 'a' + static_cast<int>(i % 26), text_size);
            strings.push_back({bytes.data() + i * text_size, text_size});
            const auto & symbol = symbol_texts[i % symbol_texts.size()];
            symbols.push_back({symbol.data(), symbol.size()});
        }
    }
};

const rows & data()
{
    static const rows r;
    return r;
}

kernel::ts_root schema()
{
    kernel::ts_root root;
    root.shard_size = std::chrono::milliseconds{day * 1000};
    root.columns = {{text("n"), kernel::column_type::int64, 0, {}},
                    {text("x"), kernel::column_type::double_, 1, {}},
                    {text("s"), kernel::column_type::string, 2, {}},
                    {text("sym"), kernel::column_type::symbol, 3, text("px")}};
    return root;
}

struct select_session
{
    test_node::cluster nodes;
    std::optional<test_node::connected_handle> handle;
    prerequest prepared;

    explicit select_session(std::size_t node_count) : nodes{{.nodes = node_count}}
    {
        nodes.tables().put("bench", schema());
        handle.emplace(nodes, 120'000);
        prepared.statement_kind = statement_kind::select;
        prepared.ranges = {{{first_day * day, 0}, {(first_day + 4) * day, 0}}};
        prepared.where_evaluation = evaluation_type::always_true;
        prepared.prewhere_evaluation = evaluation_type::always_true;
        const yvo::alias<> key = make_alias("bench");
        merge_table(prepared.tables, key, table_origin::from, key);
        auto & info = prepared.tables.at(key);
        info.table_columns.columns = {{"n", {kernel::column_type::int64, 0, std::nullopt}},
                                      {"x", {kernel::column_type::double_, 1, std::nullopt}},
                                      {"s", {kernel::column_type::string, 2, std::nullopt}},
                                      {"sym", {kernel::column_type::symbol, 3, std::string{"px"}}}};
        info.table_columns.shard_size = day * 1000;
        info.table_columns.flags = 1;
        std::uint64_t position = 0;
        for (const auto & [name, column] : info.table_columns.columns)
            info.native_functions[native_function{aggregation_type::none, identifier{"bench", name}}] = {
                position++, 0, column};
        info.native_functions[native_function{aggregation_type::none, reserved::identifier::timestamp}] = {
            position, 0, {kernel::column_type::timestamp, 0, std::nullopt}};
    }

    bool push()
    {
        const auto & r = data();
        const yvo_exp_batch_push_column_t columns[] = {
            {"n", yvo_ts_column_int64, const_cast<std::int64_t *>(r.ints.data())},
            {"x", yvo_ts_column_double, const_cast<double *>(r.doubles.data())},
            {"s", yvo_ts_column_string, const_cast<yvo_string_t *>(r.strings.data())},
            {"sym", yvo_ts_column_string, const_cast<yvo_string_t *>(r.symbols.data())}};
        yvo_exp_batch_push_table_t table{};
        table.name = "bench";
        table.data = {row_count, 4, const_cast<yvo_timespec_t *>(r.times.data()), columns};
        return client::ts_batch_table_push(**handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr) ==
               yvo_e_ok;
    }

    // From now on the nodes answer the select and the bulk read with what
    // they would send for every row. The replay answers a node's requests
    // in the order they come: with one node, each read is one request,
    // which the row counts check.
    void replay_answers()
    {
        const std::vector<bench::replied_column> columns{
            {0, "n", 2}, {1, "x", 1}, {2, "s", 0}, {3, "sym", 2}};
        const auto & ranges = prepared.ranges;
        const std::int64_t shard_ms = day * 1000;
        nodes.set_replay(protocol::ts::evaluate_select::number,
                         bench::stored_select_replies(nodes, "bench", ranges, shard_ms, columns));
        nodes.set_replay(protocol::ts::bulk_reader::number,
                         bench::stored_bulk_replies(nodes, "bench", ranges, shard_ms, columns));
    }

    // One SELECT *; the rows it filed, or 0 on a failure.
    std::size_t select()
    {
        if (init_transaction{**handle, prepared}.execute() != yvo_e_ok) return 0;
        intermediate_results results;
        results.initialize(prepared);
        select_request request = test_support::select_request_of(prepared);
        if (execute_select{**handle, request, results}.execute() != yvo_e_ok) return 0;
        std::size_t filed = 0;
        for (const auto & [key, raw] : results.raw_results)
            for (const auto & bucket : raw.buckets)
                filed += bucket.offsets.size();
        return filed;
    }

    // One bulk read of the same columns; the rows it read, or 0.
    std::size_t bulk_read()
    {
        const char * wanted[] = {"n", "x", "s", "sym"};
        const yvo_bulk_reader_table_t tables[] = {{"bench", nullptr, 0}};
        yvo_bulk_reader_internal * reader = nullptr;
        auto & connected = **handle;
        if (client::ts_bulk_reader_fetch(connected, wanted, tables, reader) != yvo_e_ok) return 0;
        auto & bulk = *static_cast<client::bulk_reader *>(reader);
        // One block holds every row.
        std::size_t read = 0;
        yvo_exp_batch_push_table_data_t * block = nullptr;
        if (bulk.get_data(block, 0) == yvo_e_ok && block != nullptr) read = block->row_count;
        if (block != nullptr) connected.objects().release(block);
        connected.objects().release(reader);
        return read;
    }
};

void select_and_bulk_read_side_by_side(benchmark::State & state, select_session & session)
{
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = bench::clock_type::now();
        const std::size_t selected = session.select();
        subject += bench::seconds_since(start);
        start = bench::clock_type::now();
        const std::size_t read = session.bulk_read();
        baseline += bench::seconds_since(start);
        if (selected != row_count || read != row_count) return state.SkipWithError("rows are missing");
    }
    bench::report(state, subject, baseline);
    state.counters["rows"] = static_cast<double>(row_count);
}

void select_star_beside_bulk_reader(benchmark::State & state)
{
    select_session session{3};
    if (!session.push()) return state.SkipWithError("the push failed");
    select_and_bulk_read_side_by_side(state, session);
}

void select_star_beside_bulk_reader_replayed(benchmark::State & state)
{
    select_session session{1};
    if (!session.push()) return state.SkipWithError("the push failed");
    session.replay_answers();
    select_and_bulk_read_side_by_side(state, session);
}

BENCHMARK(select_star_beside_bulk_reader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(select_star_beside_bulk_reader_replayed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(10));

// The merge: count per int64 group key, 1 M keys on each side, half of them
// shared, through the reply merge (one pass over both sorted key runs, the
// count aggregator reached through the aggregator choice) beside hinted
// inserts of the same entries into a plain absl B-tree keyed by the int64,
// where a shared key's counts are added in place. Only the merges are timed:
// both sides start each iteration from fresh copies made outside the clock,
// after one untimed round each.
const std::int64_t key_count = yvo::bench::once_sized<std::int64_t>(1'000'000);

using int64_map = yvo::protocol::ts::aggregated_result_ordered<std::int64_t>;
using int64_key = yvo::protocol::ts::aggregated_result_key<std::int64_t>;
using plain_map = absl::btree_map<std::int64_t, std::uint64_t>;

const yvo::query::native_function & counted_function()
{
    static const yvo::query::native_function function{yvo::aggregation_type::count,
                                                      yvo::query::identifier{"t", "x"}};
    return function;
}

// The target holds 0, 2, 4, 6, ...; the source 0, 3, 4, 7, 8, ...: every
// other source key is shared, the rest fall between target keys.
std::int64_t key_of(std::int64_t i, bool source)
{
    return source ? 2 * i + (i % 2) : 2 * i;
}

yvo::protocol::ts::evaluate_aggregation_result make_reply(bool source)
{
    int64_map map;
    for (std::int64_t i = 0; i < key_count; ++i)
        map.insert_or_assign(int64_key{{0, 0}, key_of(i, source)}, yvo::aggregation::count_result{1});
    yvo::protocol::ts::evaluate_aggregation_result reply;
    reply.count = static_cast<std::uint64_t>(key_count);
    reply.results.emplace(counted_function(), yvo::protocol::ts::aggregated_result_map{std::move(map)});
    return reply;
}

plain_map make_plain(bool source)
{
    plain_map map;
    for (std::int64_t i = 0; i < key_count; ++i)
        map.insert(map.end(), {key_of(i, source), 1});
    return map;
}

std::size_t merged_size(const yvo::protocol::ts::evaluate_aggregation_result & reply)
{
    return std::get<int64_map>(reply.results.at(counted_function())).size();
}

void merge_pair_beside_btree_hinted_inserts(benchmark::State & state)
{
    const auto target = make_reply(false);
    const auto source = make_reply(true);
    const plain_map plain_target = make_plain(false);
    const plain_map plain_source = make_plain(true);
    // Each merges fresh copies, made outside the clock, and adds its time;
    // the two merged sizes must agree.
    std::size_t merged = 0;
    const auto merge_replies = [&](double & total) {
        auto into = target;
        auto from = source;
        const auto start = bench::clock_type::now();
        yvo::query::detail::merge_aggregated_pair(into, std::move(from));
        total += bench::seconds_since(start);
        merged = merged_size(into);
        benchmark::DoNotOptimize(merged);
    };
    const auto insert_hinted = [&](double & total) {
        plain_map plain = plain_target;
        const auto start = bench::clock_type::now();
        // Each insert is hinted with the place after the previous key; a
        // wrong hint costs the B-tree its own search.
        auto hint = plain.begin();
        for (const auto & [key, count] : plain_source) {
            hint = plain.try_emplace(hint, key, 0);
            hint->second += count;
            ++hint;
        }
        total += bench::seconds_since(start);
        benchmark::DoNotOptimize(plain.size());
        return merged == plain.size();
    };
    // The first merge maps the pages of its output, which the later ones
    // reuse (it took three to four times as long).
    double untimed = 0;
    merge_replies(untimed);
    if (!insert_hinted(untimed)) return state.SkipWithError("the two merges disagree");
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        merge_replies(subject);
        if (!insert_hinted(baseline)) return state.SkipWithError("the two merges disagree");
    }
    bench::report(state, subject, baseline);
}

BENCHMARK(merge_pair_beside_btree_hinted_inserts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
