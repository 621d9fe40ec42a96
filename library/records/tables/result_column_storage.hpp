#pragma once

// The points of a result column: a timestamp vector beside a value vector of
// one value type, always of equal length. Point i is timestamps[i] with
// values[i]; points need not be in timestamp order.

#include "time/timespec.hpp"
#include "util/allocation_policy.hpp"
#include "util/huge_pages.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace yvo::detail {

template <typename T> struct result_column_storage
{
    using value_type = T;
    using timestamps_type = std::vector<yvo::timespec, tbb::scalable_allocator<yvo::timespec>>;
    using values_type = std::vector<T, tbb::scalable_allocator<T>>;

    timestamps_type timestamps;
    values_type values;

    std::size_t size() const noexcept { return timestamps.size(); }

    // Only the timestamps' capacity is looked at: once it is at least n, the
    // call returns at once. Room for a large column is kept by the allocator
    // once freed and advised onto huge pages: the next result of that size
    // then reuses it instead of faulting fresh pages in one by one.
    void reserve(std::size_t n)
    {
        if (timestamps.capacity() >= n) return;
        if (!timestamps.empty() || !values.empty()) {
            timestamps.reserve(n);
            values.reserve(n);
            return;
        }
        if (util::is_advised_size(n * sizeof(yvo::timespec))) keep_large_blocks();
        util::reserve_large(timestamps, n);
        util::reserve_large(values, n);
    }

    // Keeps the capacity, so that the column refills without reallocating.
    void clear() noexcept
    {
        timestamps.clear();
        values.clear();
    }

    bool is_sorted() const noexcept { return std::is_sorted(timestamps.begin(), timestamps.end()); }

    // Room is made in both vectors before either changes, so that a failed
    // allocation leaves them of equal length.
    void make_room(std::size_t extra)
    {
        const std::size_t wanted = size() + extra;
        if (timestamps.capacity() < wanted) timestamps.reserve(std::max(wanted, 2 * timestamps.capacity()));
        if (values.capacity() < wanted) values.reserve(std::max(wanted, 2 * values.capacity()));
    }

    void push_back(const yvo::timespec & ts, T value)
    {
        make_room(1);
        timestamps.push_back(ts);
        values.push_back(std::move(value));
    }

    // After every point whose timestamp is not later than ts.
    void insert(const yvo::timespec & ts, T value)
    {
        make_room(1);
        const auto at = std::upper_bound(timestamps.begin(), timestamps.end(), ts) - timestamps.begin();
        timestamps.insert(timestamps.begin() + at, ts);
        values.insert(values.begin() + at, std::move(value));
    }

    // By timestamp alone; equal timestamps keep their order. A sorted storage
    // is left untouched. Without memory for the pairs it sorts in place
    // (slowly), so sorting never fails.
    void stable_sort()
    {
        if (is_sorted()) return;
        std::vector<std::pair<yvo::timespec, T>, tbb::scalable_allocator<std::pair<yvo::timespec, T>>> points;
        try {
            points.reserve(size());
        } catch (const std::bad_alloc &) {
            insertion_sort();
            return;
        }
        for (std::size_t i = 0; i < size(); ++i)
            points.emplace_back(timestamps[i], std::move(values[i]));
        std::stable_sort(points.begin(), points.end(),
                         [](const auto & a, const auto & b) { return a.first < b.first; });
        for (std::size_t i = 0; i < points.size(); ++i) {
            timestamps[i] = points[i].first;
            values[i] = std::move(points[i].second);
        }
    }

  private:
    void insertion_sort() noexcept
    {
        for (std::size_t i = 1; i < size(); ++i) {
            for (std::size_t j = i; j > 0 && timestamps[j] < timestamps[j - 1]; --j) {
                std::swap(timestamps[j], timestamps[j - 1]);
                std::swap(values[j], values[j - 1]);
            }
        }
    }
};

} // namespace yvo::detail
