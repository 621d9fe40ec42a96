#include "window_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>

namespace yvo::kernel::test {
namespace YVO_FILE_ID {

// One result row: time, then the values of the output columns.
using result_row = std::tuple<std::int64_t, double, double>;

struct source_row
{
    std::int64_t time;
    std::int64_t key;
    double value;
};

std::vector<result_row> rows_of(const updated_buckets & buckets)
{
    const auto & sums = bucket_of<double>(buckets, 10);
    const auto & maxima = bucket_of<double>(buckets, 11);
    std::vector<result_row> out;
    for (std::size_t i = 0; i < sums.values.size(); ++i)
        out.emplace_back(sums.time_offsets[i].count(), sums.values[i], maxima.values[i]);
    std::sort(out.begin(), out.end());
    return out;
}

// Row windows from scratch: per key, windows of `w` rows every `h` rows.
std::vector<result_row> naive_rows(const std::vector<source_row> & all, std::size_t w, std::size_t h)
{
    std::map<std::int64_t, std::vector<source_row>> by_key;
    for (const auto & r : all)
        by_key[r.key].push_back(r);
    std::vector<result_row> out;
    for (const auto & [key, rs] : by_key)
        for (std::size_t i = 0; i < rs.size(); i += h) {
            double sum = 0;
            double most = rs[i].value;
            for (std::size_t j = i; j < std::min(rs.size(), i + w); ++j) {
                sum += rs[j].value;
                most = std::max(most, rs[j].value);
            }
            out.emplace_back(rs[i].time, sum, most);
        }
    std::sort(out.begin(), out.end());
    return out;
}

// Time windows from scratch: per key, windows of `w` ns every `h` ns on the
// grid of the epoch, below it too, that hold at least one row.
std::vector<result_row> naive_times(const std::vector<source_row> & all, std::int64_t w, std::int64_t h)
{
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, double>> windows;
    for (const auto & r : all)
        for (std::int64_t start = r.time / h * h; start > r.time - w; start -= h) {
            auto [it, fresh] = windows.try_emplace({r.key, start}, r.value, r.value);
            if (!fresh) {
                it->second.first += r.value;
                it->second.second = std::max(it->second.second, r.value);
            }
        }
    std::vector<result_row> out;
    for (const auto & [at, v] : windows)
        out.emplace_back(at.second, v.first, v.second);
    std::sort(out.begin(), out.end());
    return out;
}

window_info sum_and_max()
{
    auto info = table_info();
    info.partition_columns.push_back(1);
    aggregate(info, 10, aggregation_type::sum, 2, 0);
    aggregate(info, 11, aggregation_type::max, 2, 0);
    return info;
}

// Several insertions in time order into one stored table (the buckets kept
// across them): after each, the table equals the windows computed anew.
template <typename Object, typename Naive>
void check_against_naive(Object & object, Naive naive, unsigned seed = 7)
{
    std::mt19937 random{seed};
    std::vector<source_row> all;
    auto table = buckets_for(object);
    std::int64_t now = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<std::int64_t> times, keys;
        std::vector<double> values;
        const int n = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < n; ++i) {
            now += 1 + static_cast<std::int64_t>(random() % 3) * second;
            times.push_back(now);
            keys.push_back(static_cast<std::int64_t>(random() % 3));
            values.push_back(static_cast<double>(random() % 10));
            all.push_back({times.back(), keys.back(), values.back()});
        }
        const auto outcome = table_insert(object, rows(times, keys, values), table);
        ASSERT_FALSE(outcome.error) << outcome.error.message();
        ASSERT_TRUE(outcome.inserted);
        EXPECT_FALSE(rows_of(table).empty());
        EXPECT_EQ(rows_of(table), naive(all)) << "round " << round;
    }
}

TEST(window_recomputation, row_windows_match_a_naive_recomputation)
{
    auto info = sum_and_max();
    info.window_size = std::uint64_t{3};
    info.hop_size = std::uint64_t{1};
    row_window_object object{info};
    check_against_naive(object, [](const auto & all) { return naive_rows(all, 3, 1); });
}

// Hops of two rows or more, with windows shorter than the hop, as long and
// longer: the whole hops dropped between insertions keep every later window
// where a recomputation starts it.
TEST(window_recomputation, row_windows_hopping_two_rows_or_more_match_a_naive_recomputation)
{
    for (const auto & [w, h] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}, std::pair{2, 2},
                                std::pair{3, 2}, std::pair{5, 2}, std::pair{4, 3}, std::pair{2, 5}})
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::to_string(w) + "/" + std::to_string(h) + " seed " + std::to_string(seed));
            auto info = sum_and_max();
            info.window_size = static_cast<std::uint64_t>(w);
            info.hop_size = static_cast<std::uint64_t>(h);
            row_window_object object{info};
            check_against_naive(
                object,
                [&](const auto & all) {
                    return naive_rows(all, static_cast<std::size_t>(w), static_cast<std::size_t>(h));
                },
                seed);
        }
}

TEST(window_recomputation, time_windows_match_a_naive_recomputation)
{
    auto info = sum_and_max();
    info.window_size = time::duration{0, 0, 0, 4, 0};
    info.hop_size = time::duration{0, 0, 0, 2, 0};
    info.watermark = 3;
    time_window_object object{info};
    check_against_naive(object, [](const auto & all) { return naive_times(all, 4 * second, 2 * second); });
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel::test
