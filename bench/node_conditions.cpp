// The test node's condition evaluator, measured beside a hand-written
// baseline on the same data in the same iteration; the counter "ratio" is
// subject time over baseline time.
//   long_in_list       `i IN (40 000 values)` over 1 M stored rows beside a
//                      loop that makes one hash look-up a row
//   few_rows_long_list the whole cost of a request's IN of 40 000 values over
//                      3 rows (compiling the condition included) beside
//                      hashing the 40 000 values alone

#include "node/engine/row_condition.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

constexpr std::size_t list_size = 40'000;

std::vector<std::int64_t> list_values()
{
    std::vector<std::int64_t> values(list_size);
    for (std::size_t i = 0; i < list_size; ++i)
        values[i] = static_cast<std::int64_t>(7 * i + 3);
    return values;
}

query::conditional_expression in_list(const std::vector<std::int64_t> & values)
{
    return query::make_condition(
        query::in_{}, query::identifier{"i"},
        query::condition_set<std::int64_t>{query::ordered_set<std::int64_t>::from(values)});
}

test_node::stored_shard shard_of(std::size_t rows)
{
    test_node::stored_shard shard;
    shard.table = "t";
    std::mt19937_64 rng{11};
    std::uniform_int_distribution<std::int64_t> value{0, 7 * static_cast<std::int64_t>(list_size)};
    auto & column = shard.columns["i"];
    column.kind = protocol::ts::column_kind::int64;
    for (std::size_t r = 0; r < rows; ++r) {
        shard.times.push_back(static_cast<std::int64_t>(r));
        column.words.push_back(value(rng));
        column.present.push_back(1);
    }
    column.spans.assign(rows, {0, 0});
    return shard;
}

void long_in_list(benchmark::State & state)
{
    const auto values = list_values();
    const auto shard = shard_of(1'000'000);
    test_node::row_condition condition;
    condition.require(in_list(values));
    const boost::unordered_flat_set<std::int64_t> hashed(values.begin(), values.end());
    const auto & words = shard.columns.at("i").words;
    bench::side_by_side(
        state, [&] { return test_node::satisfying_rows(shard, condition); },
        [&] {
            std::vector<std::size_t> rows;
            for (std::size_t r = 0; r < words.size(); ++r)
                if (hashed.contains(words[r])) rows.push_back(r);
            return rows;
        });
}

void few_rows_long_list(benchmark::State & state)
{
    const auto values = list_values();
    const auto expression = in_list(values);
    const auto shard = shard_of(3);
    bench::side_by_side(
        state,
        [&] {
            test_node::row_condition condition;
            condition.require(expression);
            return test_node::satisfying_rows(shard, condition);
        },
        [&] { return boost::unordered_flat_set<std::int64_t>(values.begin(), values.end()).size(); });
}

BENCHMARK(long_in_list)->Unit(benchmark::kMillisecond);
BENCHMARK(few_rows_long_list)->Unit(benchmark::kMillisecond);

} // namespace YVO_FILE_ID
