#include "query_results/window/partition_sort.hpp"

#include "errors/api_exception.hpp"
#include "records/aggregation/null_values.hpp"
#include "records/aggregation/partial_result.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace yvo::query {

bool partition_doubles_equal(double a, double b) noexcept
{
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double smallest = std::numeric_limits<double>::min();
    if (std::isnan(a) || std::isnan(b)) return false;
    if (std::fabs(a) > largest) return std::fabs(b) > largest && (a < 0) == (b < 0);
    if (std::fabs(b) > largest) return false;
    if ((a < 0) != (b < 0) && a != 0 && b != 0) return false;
    const double x = std::max(std::fabs(a), smallest);
    const double y = std::max(std::fabs(b), smallest);
    const double difference = std::max(std::fabs((y - x) / x), std::fabs((y - x) / y));
    return difference <= std::numeric_limits<double>::epsilon();
}

namespace {

// A key of one row and its id; sorted by key, then id, which keeps the rows
// of equal keys in the order of their ids.
template <typename K> using keyed_rows = std::vector<std::pair<K, std::size_t>, tbb::scalable_allocator<std::pair<K, std::size_t>>>;

template <typename T> struct partition_key_rules;

template <> struct partition_key_rules<std::int64_t>
{
    using key = std::int64_t;
    static key key_of(const std::int64_t & v) noexcept { return v; }
    static bool less(key a, key b) noexcept { return a < b; }
    static bool equal(key a, key b) noexcept { return a == b && a != null_int64; }
};

template <> struct partition_key_rules<double>
{
    using key = double;
    static key key_of(const double & v) noexcept { return v; }
    // NaN keys are taken to the front before sorting.
    static bool less(key a, key b) noexcept { return a < b; }
    static bool equal(key a, key b) noexcept { return partition_doubles_equal(a, b); }
};

template <> struct partition_key_rules<yvo::timespec>
{
    using key = yvo::timespec;
    static key key_of(const yvo::timespec & v) noexcept { return v; }
    static bool less(const key & a, const key & b) noexcept { return a < b; }
    static bool equal(const key & a, const key & b) noexcept { return a == b && !a.is_null(); }
};

template <> struct partition_key_rules<shared_buffer>
{
    // The column keeps the buffers alive for the whole sort.
    using key = const buffer *;
    static key key_of(const shared_buffer & v) noexcept { return v.get(); }
    static bool less(key a, key b) noexcept { return compare_buffers(a, b) < 0; }
    static bool equal(key a, key b) noexcept { return compare_buffers(a, b) == 0; }
};

template <typename T>
void sort_partitions_by(const partition_columns & keys, const yvo::detail::result_column_storage<T> & column,
                        std::vector<std::size_t> & permutation, std::size_t begin, std::size_t end,
                        std::size_t depth, std::vector<std::size_t> & boundaries)
{
    using rules = partition_key_rules<T>;
    using key = typename rules::key;
    const std::size_t k = end - begin;
    keyed_rows<key> rows;
    rows.reserve(k);
    for (std::size_t j = begin; j < end; ++j) {
        const std::size_t id = permutation[j];
        if (id >= column.values.size())
            throw api_exception(yvo_e_invalid_query, log::level::error,
                                "a PARTITION BY column holds {} rows, fewer than the row {} it is asked for",
                                column.values.size(), id);
        rows.emplace_back(rules::key_of(column.values[id]), id);
    }
    const auto by_key_then_id = [](const std::pair<key, std::size_t> & a, const std::pair<key, std::size_t> & b) {
        if (rules::less(a.first, b.first)) return true;
        if (rules::less(b.first, a.first)) return false;
        return a.second < b.second;
    };
    auto sorted_from = rows.begin();
    if constexpr (std::is_same_v<T, double>) {
        // NaN keys first, in id order: each is a partition of its own.
        sorted_from = std::stable_partition(rows.begin(), rows.end(),
                                            [](const auto & row) { return std::isnan(row.first); });
    }
    std::sort(sorted_from, rows.end(), by_key_then_id);
    for (std::size_t j = 0; j < k; ++j)
        permutation[begin + j] = rows[j].second;

    const bool last_depth = depth + 1 == keys.size();
    std::size_t s = 0;
    while (s < k) {
        std::size_t t = s + 1;
        while (t < k && rules::equal(rows[s].first, rows[t].first))
            ++t;
        if (last_depth)
            boundaries.push_back(begin + t);
        else
            sort_partitions(keys, permutation, begin + s, begin + t, depth + 1, boundaries);
        s = t;
    }
}

} // namespace

void sort_partitions(const partition_columns & keys, std::vector<std::size_t> & permutation, std::size_t begin,
                     std::size_t end, std::size_t depth, std::vector<std::size_t> & boundaries)
{
    if (begin >= end) return;
    if (depth >= keys.size() || !keys[depth] || end > permutation.size())
        throw api_exception(yvo_e_invalid_query, log::level::error, "no PARTITION BY column at depth {}", depth);
    std::visit(
        [&](const auto & column) {
            using T = typename std::remove_cvref_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                          std::is_same_v<T, yvo::timespec> || std::is_same_v<T, shared_buffer>)
                sort_partitions_by<T>(keys, column, permutation, begin, end, depth, boundaries);
            else
                throw api_exception(yvo_e_invalid_query, log::level::error,
                                    "an array column cannot be a PARTITION BY key");
        },
        keys[depth]->storage);
}

} // namespace yvo::query
