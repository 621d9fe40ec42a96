// A SELECT over the tables FIND(prefix=...) lists, at 100, 1 000 and 10 000
// tables of 10 rows each, beside the same SELECT over one table holding as
// many rows, through yvo_query on one loopback test node: the listing, the
// tables' schemas, the range estimation, the per-table requests of the
// SELECT and the merge of their results. Two statements: `count(x)` over
// every table at once, and `count(x)` per table (GROUP BY $table, beside
// GROUP BY a key that takes as many values in the one table).
//
// The node answers the requests it serves by walking its stores (the
// aggregations of the SELECT and of the range estimation, the shard
// listings) with replies prepared before the timed loop: the figures are
// the library's, not the node's. Only the first table of the prefix holds
// rows; the replies it gets, recorded once, are given to every table, each
// naming its own table (the names have one length, so the bytes differ in
// the name alone). The replay answers each aggregation request with the
// reply prepared for its payload, the bytes the recording run logged for
// it: the estimation's and the SELECT's, which share their message, each
// get theirs, in whatever order they come. Each statement's counts are
// checked against the rows the tables hold.

#include "side_by_side.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "serialization/protocol/ts/table_listings.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::cluster;

constexpr std::size_t rows_per_table = 10;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01
constexpr std::uint16_t aggregation_message = yvo::protocol::ts::evaluate_aggregation::number;
constexpr std::uint16_t shards_message = yvo::protocol::ts::get_shards::number;

// A table's requests and the replies they get: the aggregation of the
// statement, that of the range estimation (first and last of $timestamp)
// and the shard listing.
struct recorded_side
{
    std::string aggregation;
    std::string estimation;
    std::string shards;
    // The two aggregations' replies by their requests' payloads.
    std::map<std::string, std::string> by_payload;
};

// `text` with every `from` replaced by `to`, of the same length.
std::string renamed(std::string text, const std::string & from, const std::string & to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Whether a logged aggregation is a range estimation's: it asks for the
// first and last of $timestamp, where the statements count x.
bool estimates_range(const yvo::test_node::table_store::aggregation_request & request)
{
    return !request.functions.empty() && request.functions.front().second == "$timestamp";
}

// The statements of one side of a comparison.
struct statement_pair
{
    std::string find;
    std::string one;
};

class session
{
  public:
    explicit session(std::size_t tables) : tables_{tables}, prefix_{"p" + std::to_string(tables) + "_"}
    {
        if (yvo_open(&handle_, yvo_p_tcp) != yvo_e_ok) return;
        if (yvo_connect(handle_, nodes_.uri().c_str()) != yvo_e_ok) return;
        const yvo_ts_column_info_t columns[] = {
            {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}, {"k", yvo_ts_column_int64}};
        // The first table of the prefix and the one table are created and
        // filled through the client, and the replies to the one table's
        // statements recorded; the other tables are created on the node,
        // empty, and each FIND statement run once for the replies its
        // tables get, in the order the node answers them.
        if (yvo_ts_create(handle_, table(0).c_str(), day_ms, columns, 3) != yvo_e_ok) return;
        if (yvo_ts_create(handle_, one_table().c_str(), day_ms, columns, 3) != yvo_e_ok) return;
        if (!push(table(0), 1) || !push(one_table(), tables)) return;
        if (!record_one(count_.one, texts(false).one) || !record_one(group_.one, texts(true).one)) return;
        const auto definition = nodes_.tables().find(table(0));
        if (!definition) return;
        for (std::size_t t = 1; t < tables; ++t)
            if (!nodes_.tables().create(table(t), *definition)) return;
        ready_ = record_find(count_.find, texts(false).find) && record_find(group_.find, texts(true).find);
    }
    ~session()
    {
        if (handle_ != nullptr) yvo_close(handle_);
    }
    session(const session &) = delete;
    session & operator=(const session &) = delete;

    bool ready() const noexcept { return ready_; }

    // count(x) over every table, or per table (and per key of the one table).
    statement_pair texts(bool grouped) const
    {
        const std::string range = " IN RANGE(2024-01-01, +1d)";
        const std::string find = "FIND(prefix='" + prefix_ + "')";
        if (!grouped)
            return {"SELECT count(x) FROM " + find + range, "SELECT count(x) FROM " + one_table() + range};
        return {"SELECT $table, count(x) FROM " + find + range + " GROUP BY $table",
                "SELECT k, count(x) FROM " + one_table() + range + " GROUP BY k"};
    }

    // The replies of the FIND side for every table, or of the one table.
    void answer(bool grouped, bool find)
    {
        const auto & sides = grouped ? group_ : count_;
        if (find) {
            nodes_.set_replay_by_payload(aggregation_message, sides.find.replies);
            nodes_.set_replay(shards_message, {sides.find.shards});
            return;
        }
        nodes_.set_replay_by_payload(aggregation_message, sides.one.by_payload);
        nodes_.set_replay(shards_message, {sides.one.shards});
    }

    // The rows of the result and the counts they hold between them; none
    // on a failure.
    std::optional<std::pair<std::size_t, std::uint64_t>> run(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        if (yvo_query(handle_, text.c_str(), &result) != yvo_e_ok || result == nullptr) return std::nullopt;
        std::uint64_t counted = 0;
        for (std::size_t r = 0; r < result->row_count; ++r)
            for (std::size_t c = 0; c < result->column_count; ++c)
                if (result->rows[r][c].type == yvo_query_result_count)
                    counted += result->rows[r][c].payload[0];
        const std::size_t rows = result->row_count;
        yvo_release(handle_, result);
        return std::pair{rows, counted};
    }

  private:
    // The FIND side's replies by their requests' payloads, and its shard
    // listing.
    struct find_side
    {
        std::map<std::string, std::string> replies;
        std::string shards;
    };
    struct recorded_pair
    {
        find_side find;
        recorded_side one;
    };

    // Names of one length: p<tables>_00000, p<tables>_00001, ...
    std::string table(std::size_t t) const
    {
        const std::string number = std::to_string(t);
        return prefix_ + std::string(5 - number.size(), '0') + number;
    }
    std::string one_table() const { return "one" + std::to_string(tables_); }

    // `tables` x rows_per_table rows in the first hour of 2024, keys
    // 0..tables-1 in turn.
    bool push(const std::string & name, std::size_t tables)
    {
        const std::size_t rows = tables * rows_per_table;
        std::vector<yvo_timespec_t> times(rows);
        std::vector<double> xs(rows);
        std::vector<std::int64_t> ks(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            times[r] = {first_second + static_cast<std::int64_t>(r * 3600 / rows), 0};
            xs[r] = static_cast<double>(r);
            ks[r] = static_cast<std::int64_t>(r % tables);
        }
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()},
                                                      {"k", yvo_ts_column_int64, ks.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name.c_str();
        table.data = {rows, 2, times.data(), values};
        return yvo_exp_batch_push(handle_, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }

    // The replies the node gives `text`, a statement over the one table:
    // the estimation's and the shard listing's, then the statement's own
    // aggregation, the node logging the aggregations as it records them.
    bool record_one(recorded_side & side, const std::string & text)
    {
        const std::size_t logged = nodes_.tables().aggregation_requests(0).size();
        nodes_.record_replies(aggregation_message);
        nodes_.record_replies(shards_message);
        const auto ran = run(text);
        auto aggregations = nodes_.take_recorded_replies(aggregation_message);
        auto shards = nodes_.take_recorded_replies(shards_message);
        const auto requests = nodes_.tables().aggregation_requests(0);
        if (!ran || ran->second != tables_ * rows_per_table) return false;
        if (aggregations.size() != 2 || shards.size() != 1 || requests.size() != logged + 2) return false;
        for (std::size_t k = 0; k < 2; ++k)
            side.by_payload[requests[logged + k].payload] = aggregations[k];
        side.estimation = std::move(aggregations[0]);
        side.aggregation = std::move(aggregations[1]);
        side.shards = std::move(shards[0]);
        return true;
    }

    // Runs `text` once over the prefix, whose first table alone has rows:
    // the replies that table gets, renamed, answer every table's requests,
    // by their payloads. The node logs the aggregation
    // requests in the order it answers them, as it records their replies;
    // the first table's shard listing is the one that lists a shard.
    bool record_find(find_side & side, const std::string & text)
    {
        const std::size_t logged = nodes_.tables().aggregation_requests(0).size();
        nodes_.record_replies(aggregation_message);
        nodes_.record_replies(shards_message);
        const auto ran = run(text);
        const auto aggregations = nodes_.take_recorded_replies(aggregation_message);
        const auto shards = nodes_.take_recorded_replies(shards_message);
        const auto requests = nodes_.tables().aggregation_requests(0);
        if (!ran || ran->second != rows_per_table) return false;
        if (requests.size() != logged + 2 * tables_ || aggregations.size() != 2 * tables_ ||
            shards.size() != tables_)
            return false;
        const std::string first = table(0);
        recorded_side own;
        for (std::size_t k = 0; k < aggregations.size(); ++k) {
            const auto & request = requests[logged + k];
            if (request.table != first) continue;
            (estimates_range(request) ? own.estimation : own.aggregation) = aggregations[k];
        }
        for (const auto & listing : shards)
            if (listing.size() > own.shards.size()) own.shards = listing;
        if (own.estimation.empty() || own.aggregation.empty()) return false;
        side.replies.clear();
        for (std::size_t k = 0; k < aggregations.size(); ++k) {
            const auto & request = requests[logged + k];
            side.replies[request.payload] =
                renamed(estimates_range(request) ? own.estimation : own.aggregation, first, request.table);
        }
        side.shards = std::move(own.shards);
        return true;
    }

    cluster nodes_{{.nodes = 1}};
    yvo_handle_t handle_ = nullptr;
    std::size_t tables_ = 0;
    std::string prefix_;
    recorded_pair count_;
    recorded_pair group_;
    bool ready_ = false;
};

// The FIND statement beside the one-table statement, each answered with its
// own replies (set outside the clock); both must count every row, in one
// result row, or in one a table (a key).
void find_beside_one_table(benchmark::State & state, bool grouped)
{
    const auto tables = static_cast<std::size_t>(state.range(0));
    session s{tables};
    if (!s.ready()) return state.SkipWithError("the tables could not be filled or their replies recorded");
    const statement_pair texts = s.texts(grouped);
    const std::size_t result_rows = grouped ? tables : 1;
    const auto checked = [&](bool find) {
        const auto outcome = s.run(find ? texts.find : texts.one);
        return outcome && outcome->first == result_rows && outcome->second == tables * rows_per_table;
    };
    // Once each untimed, as side_by_side does.
    s.answer(grouped, true);
    if (!checked(true)) return state.SkipWithError("the FIND statement does not count every row");
    s.answer(grouped, false);
    if (!checked(false)) return state.SkipWithError("the one-table statement does not count every row");

    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        s.answer(grouped, true);
        auto start = yvo::bench::clock_type::now();
        const bool find_counted = checked(true);
        subject += yvo::bench::seconds_since(start);
        s.answer(grouped, false);
        start = yvo::bench::clock_type::now();
        const bool one_counted = checked(false);
        baseline += yvo::bench::seconds_since(start);
        if (!find_counted || !one_counted) return state.SkipWithError("a statement lost rows");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["subject_us_per_table"] =
        subject * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(tables);
}

void count_over_find_beside_one_table(benchmark::State & state)
{
    find_beside_one_table(state, false);
}

void group_by_table_over_find_beside_group_by_key(benchmark::State & state)
{
    find_beside_one_table(state, true);
}

// 100 to 10 000 tables, three runs each: a run at 10 000 takes seconds.
void at_three_table_counts(benchmark::internal::Benchmark * bench)
{
    bench->Arg(100)
        ->Arg(1'000)
        ->Arg(10'000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(yvo::bench::once_iterations(3));
}

BENCHMARK(count_over_find_beside_one_table)->Apply(at_three_table_counts);
BENCHMARK(group_by_table_over_find_beside_group_by_key)->Apply(at_three_table_counts);

} // namespace YVO_FILE_ID
