#include "query_results/window/partition_sort.hpp"

#include "errors/api_exception.hpp"
#include "records/aggregation/null_values.hpp"
#include "records/aggregation/partial_result.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>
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
template <typename K>
using keyed_rows = std::vector<std::pair<K, std::size_t>, tbb::scalable_allocator<std::pair<K, std::size_t>>>;

template <typename T> struct partition_key_rules;

template <> struct partition_key_rules<std::int64_t>
{
    using key = std::int64_t;
    static key key_of(const std::int64_t & v) noexcept { return v; }
    static bool less(key a, key b) noexcept { return a < b; }
    static bool equal(key a, key b) noexcept { return a == b && a != null_int64; }
    static bool never_equal(key a) noexcept { return a == null_int64; }
    struct hash
    {
        std::size_t operator()(key a) const noexcept { return std::hash<std::int64_t>{}(a); }
    };
    struct same
    {
        bool operator()(key a, key b) const noexcept { return a == b; }
    };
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
    static bool never_equal(const key & a) noexcept { return a.is_null(); }
    using hash = timespec_hash;
    using same = std::equal_to<>;
};

template <> struct partition_key_rules<shared_buffer>
{
    // The column keeps the buffers alive for the whole sort.
    using key = const buffer *;
    static key key_of(const shared_buffer & v) noexcept { return v.get(); }
    static bool less(key a, key b) noexcept { return compare_buffers(a, b) < 0; }
    static bool equal(key a, key b) noexcept { return compare_buffers(a, b) == 0; }
    static bool never_equal(key) noexcept { return false; }
    struct hash
    {
        std::size_t operator()(key a) const noexcept
        {
            if (a == nullptr || a->size() == 0) return 0;
            return std::hash<std::string_view>{}(
                std::string_view{reinterpret_cast<const char *>(a->data()), a->size()});
        }
    };
    struct same
    {
        bool operator()(key a, key b) const noexcept { return compare_buffers(a, b) == 0; }
    };
};

// The key of every row id of the range, refusing ids the column does not
// hold.
template <typename T, typename Key>
keyed_rows<Key> keys_of_range(const yvo::detail::result_column_storage<T> & column,
                              const std::vector<std::size_t> & permutation, std::size_t begin,
                              std::size_t end)
{
    keyed_rows<Key> rows;
    rows.reserve(end - begin);
    for (std::size_t j = begin; j < end; ++j) {
        const std::size_t id = permutation[j];
        if (id >= column.values.size())
            throw api_exception(yvo_e_invalid_query, log::level::error,
                                "a PARTITION BY column holds {} rows, fewer than the row {} it is asked for",
                                column.values.size(), id);
        rows.emplace_back(partition_key_rules<T>::key_of(column.values[id]), id);
    }
    return rows;
}

// Each run of the sorted range [begin, end) ends a partition, or is split
// further by the next key column.
template <typename Rules, typename Rows>
void close_runs(const partition_columns & keys, const Rows & rows, std::vector<std::size_t> & permutation,
                std::size_t begin, std::size_t depth, std::vector<std::size_t> & boundaries)
{
    const std::size_t k = rows.size();
    const bool last_depth = depth + 1 == keys.size();
    std::size_t s = 0;
    while (s < k) {
        std::size_t t = s + 1;
        while (t < k && Rules::equal(rows[s].first, rows[t].first))
            ++t;
        if (last_depth)
            boundaries.push_back(begin + t);
        else
            sort_partitions(keys, permutation, begin + s, begin + t, depth + 1, boundaries);
        s = t;
    }
}

// Doubles: equal within a tolerance, which is no equivalence, so the rows
// are sorted by (key, id) and the runs found on the sorted keys.
void sort_double_partitions(const partition_columns & keys,
                            const yvo::detail::result_column_storage<double> & column,
                            std::vector<std::size_t> & permutation, std::size_t begin, std::size_t end,
                            std::size_t depth, std::vector<std::size_t> & boundaries)
{
    using rules = partition_key_rules<double>;
    auto rows = keys_of_range<double, double>(column, permutation, begin, end);
    // NaN keys first, in id order: each is a partition of its own.
    const auto sorted_from = std::stable_partition(rows.begin(), rows.end(),
                                                   [](const auto & row) { return std::isnan(row.first); });
    std::sort(sorted_from, rows.end(), [](const auto & a, const auto & b) {
        if (a.first < b.first) return true;
        if (b.first < a.first) return false;
        return a.second < b.second;
    });
    for (std::size_t j = 0; j < rows.size(); ++j)
        permutation[begin + j] = rows[j].second;
    close_runs<rules>(keys, rows, permutation, begin, depth, boundaries);
}

// Exact keys: rows grouped by hashing in id order, only the distinct keys
// sorted, the ids then placed group by group (a stable counting sort).
template <typename T>
void sort_exact_partitions(const partition_columns & keys,
                           const yvo::detail::result_column_storage<T> & column,
                           std::vector<std::size_t> & permutation, std::size_t begin, std::size_t end,
                           std::size_t depth, std::vector<std::size_t> & boundaries)
{
    using rules = partition_key_rules<T>;
    using key = typename rules::key;
    const auto rows = keys_of_range<T, key>(column, permutation, begin, end);
    // The ids of a range ascend: the first call gets them in order, and each
    // further depth a run that this order left ascending.
    boost::unordered_flat_map<key, std::size_t, typename rules::hash, typename rules::same> group_of;
    std::vector<std::size_t> group_of_row(rows.size());
    keyed_rows<key> groups; // (key, rows in the group)
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto [at, added] = group_of.try_emplace(rows[j].first, groups.size());
        if (added) groups.emplace_back(rows[j].first, 0);
        group_of_row[j] = at->second;
        ++groups[at->second].second;
    }
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return rules::less(groups[a].first, groups[b].first); });
    std::vector<std::size_t> start_of(groups.size());
    std::size_t next = 0;
    for (const std::size_t g : order) {
        start_of[g] = next;
        next += groups[g].second;
    }
    for (std::size_t j = 0; j < rows.size(); ++j)
        permutation[begin + start_of[group_of_row[j]]++] = rows[j].second;

    const bool last_depth = depth + 1 == keys.size();
    std::size_t position = begin;
    for (const std::size_t g : order) {
        const std::size_t size = groups[g].second;
        // A key never equal to another (a NULL) is a partition per row.
        const std::size_t step = rules::never_equal(groups[g].first) ? 1 : size;
        for (std::size_t done = 0; done < size; done += step) {
            if (last_depth || step == 1)
                boundaries.push_back(position + done + step);
            else
                sort_partitions(keys, permutation, position + done, position + done + step, depth + 1,
                                boundaries);
        }
        position += size;
    }
}

} // namespace

void sort_partitions(const partition_columns & keys, std::vector<std::size_t> & permutation,
                     std::size_t begin, std::size_t end, std::size_t depth,
                     std::vector<std::size_t> & boundaries)
{
    if (begin >= end) return;
    if (depth >= keys.size() || !keys[depth] || end > permutation.size())
        throw api_exception(yvo_e_invalid_query, log::level::error, "no PARTITION BY column at depth {}",
                            depth);
    std::visit(
        [&](const auto & column) {
            using T = typename std::remove_cvref_t<decltype(column)>::value_type;
            if constexpr (std::is_same_v<T, double>)
                sort_double_partitions(keys, column, permutation, begin, end, depth, boundaries);
            else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, yvo::timespec> ||
                               std::is_same_v<T, shared_buffer>)
                sort_exact_partitions<T>(keys, column, permutation, begin, end, depth, boundaries);
            else
                throw api_exception(yvo_e_invalid_query, log::level::error,
                                    "an array column cannot be a PARTITION BY key");
        },
        keys[depth]->storage);
}

} // namespace yvo::query
