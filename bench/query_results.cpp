// A result of 1 M rows by 4 columns (int64, double, timestamp, and a 16-byte
// string drawn from 1 000 distinct texts):
//   publish: row building from the result columns (cells, string storage,
//     published table), beside a plain loop filling the same
//     yvo_point_result_t array from the same values;
//   arrow: the Arrow export of the published table, beside one memcpy of its
//     value bytes (8 per number, 16 per string) into a buffer made before.
//   result records: 1 000 records of a result table taken from the record
//     slots and given back, beside 1 000 made on the heap and freed (what a
//     table cost before it had a slot), on 1 thread and on 8 at once (each
//     thread reuses the slots it gave back).
// The counter "ratio" is subject time over baseline time, both measured in
// the same iteration.

#include "once_through.hpp"
#include "query/finalize/arrow_result.hpp"
#include "query/statement/prerequest.hpp"
#include "query/statement/row_results.hpp"
#include "side_by_side.hpp"
#include "util/record_slots.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::query;

const std::size_t result_rows = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::size_t result_columns = 4;
constexpr std::size_t distinct_texts = 1'000;

template <typename T> using storage_of = yvo::detail::result_column_storage<T>;

struct result_source
{
    std::vector<yvo::shared_buffer> texts;
    std::shared_ptr<timestamped_column> ints = std::make_shared<timestamped_column>(yvo_query_result_int64);
    std::shared_ptr<timestamped_column> doubles =
        std::make_shared<timestamped_column>(yvo_query_result_double);
    std::shared_ptr<timestamped_column> times =
        std::make_shared<timestamped_column>(yvo_query_result_timestamp);
    std::shared_ptr<timestamped_column> strings =
        std::make_shared<timestamped_column>(yvo_query_result_string);

    result_source()
    {
        for (std::size_t i = 0; i < distinct_texts; ++i) {
            const std::string text = fmt::format("sensor-{:09d}", i * 7919);
            texts.push_back(yvo::make_shared_buffer(yvo::slice{std::string_view{text}}));
        }
        std::mt19937_64 random{5};
        auto & i = std::get<storage_of<std::int64_t>>(ints->storage);
        auto & d = std::get<storage_of<double>>(doubles->storage);
        auto & t = std::get<storage_of<yvo::timespec>>(times->storage);
        auto & s = std::get<storage_of<yvo::shared_buffer>>(strings->storage);
        for (auto * storage : {&i.timestamps, &d.timestamps, &t.timestamps, &s.timestamps})
            storage->reserve(result_rows);
        for (std::size_t r = 0; r < result_rows; ++r) {
            const yvo::timespec at{1'700'000'000 + static_cast<std::int64_t>(r), 0};
            i.push_back(at, static_cast<std::int64_t>(random() >> 1));
            d.push_back(at, static_cast<double>(random() % 100'000) / 7.0);
            t.push_back(at, yvo::timespec{at.tv_sec, static_cast<std::int64_t>(random() % 1'000'000'000)});
            s.push_back(at, texts[random() % distinct_texts]);
        }
    }

    client_function_columns columns() const
    {
        client_function_columns map;
        std::uint64_t index = 0;
        for (const auto & column : {ints, doubles, times, strings}) {
            client_function_column item{client_function{expression{}, {}, "c"}, column};
            item.function.column_index = index++;
            map["t"].push_back(std::move(item));
        }
        return map;
    }
};

// The plain loop: the cells of every row from the same values, no NULL
// test, no string storage.
std::vector<yvo_point_result_t> fill_cells(const result_source & source)
{
    const auto & i = std::get<storage_of<std::int64_t>>(source.ints->storage).values;
    const auto & d = std::get<storage_of<double>>(source.doubles->storage).values;
    const auto & t = std::get<storage_of<yvo::timespec>>(source.times->storage).values;
    const auto & s = std::get<storage_of<yvo::shared_buffer>>(source.strings->storage).values;
    std::vector<yvo_point_result_t> cells(result_rows * result_columns);
    for (std::size_t r = 0; r < result_rows; ++r) {
        yvo_point_result_t * row = cells.data() + r * result_columns;
        row[0] = {yvo_query_result_int64, {static_cast<std::uint64_t>(i[r]), 0}};
        row[1] = {yvo_query_result_double, {std::bit_cast<std::uint64_t>(d[r]), 0}};
        row[2] = {yvo_query_result_timestamp,
                  {static_cast<std::uint64_t>(t[r].tv_sec), static_cast<std::uint64_t>(t[r].tv_nsec)}};
        row[3] = {yvo_query_result_string, {reinterpret_cast<std::uint64_t>(s[r]->data()), s[r]->size()}};
    }
    return cells;
}

std::unique_ptr<row_results_api> publish(const result_source & source, prerequest & prepared)
{
    auto columns = source.columns();
    return make_api_result(row_results::columns_to_rows(prepared, columns));
}

prerequest & four_names()
{
    static prerequest prepared;
    if (prepared.names.empty())
        for (const char * name : {"i", "d", "t", "s"})
            prepared.names.push_back(name);
    return prepared;
}

void publish_rows(benchmark::State & state)
{
    const result_source source;
    yvo::bench::side_by_side(
        state, [&] { return publish(source, four_names()); }, [&] { return fill_cells(source); });
}

void export_to_arrow(benchmark::State & state)
{
    const result_source source;
    const auto published = publish(source, four_names());
    const std::size_t value_bytes = result_rows * (3 * 8 + 16);
    std::vector<std::byte> from(value_bytes, std::byte{1});
    std::vector<std::byte> to(value_bytes);
    yvo::bench::side_by_side(
        state, [&] { return query_to_arrow_result(*published->table); },
        [&] {
            std::memcpy(to.data(), from.data(), value_bytes);
            return to.data();
        });
}

constexpr int records_per_round = 1'000;

void result_records_in_slots_vs_heap(benchmark::State & state)
{
    double slots = 0;
    double heap = 0;
    for (auto _ : state) {
        auto start = yvo::bench::clock_type::now();
        for (int i = 0; i < records_per_round; ++i) {
            const yvo::util::slot_record<yvo_query_result_t> record{};
            benchmark::DoNotOptimize(record.get());
        }
        slots += yvo::bench::seconds_since(start);
        start = yvo::bench::clock_type::now();
        for (int i = 0; i < records_per_round; ++i) {
            auto record = std::make_unique<yvo_query_result_t>();
            benchmark::DoNotOptimize(record.get());
        }
        heap += yvo::bench::seconds_since(start);
    }
    // Per thread, averaged over the threads.
    const auto per_round = [&](double seconds) {
        return benchmark::Counter(seconds * 1e6 / static_cast<double>(state.iterations()),
                                  benchmark::Counter::kAvgThreads);
    };
    state.counters["subject_us"] = per_round(slots);
    state.counters["baseline_us"] = per_round(heap);
    state.counters["ratio"] =
        benchmark::Counter(heap > 0 ? slots / heap : 0.0, benchmark::Counter::kAvgThreads);
}

BENCHMARK(publish_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(export_to_arrow)->Unit(benchmark::kMillisecond);
BENCHMARK(result_records_in_slots_vs_heap)->Threads(1)->Threads(8)->Unit(benchmark::kMicrosecond);

} // namespace YVO_FILE_ID
