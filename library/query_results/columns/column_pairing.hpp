#pragma once

// How two result columns meet point by point, shared by every operator over
// two columns: two single points make one point, a single point meets every
// point of the other column, and two longer columns meet by timestamp. The
// caller supplies the value of a pair (nulls included) and the null it
// writes for a point that finds no partner.

#include "query_results/columns/column_comparison_values.hpp"
#include "time/timespec.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace yvo::query::detail {

// The positions of a storage in timestamp order: the storage order when it
// is sorted (no table is made), else a stable sort of it, so that the merge
// pairs points by time whatever order an operand holds them in.
class time_order
{
  public:
    template <typename S> explicit time_order(const S & s) : size_{s.size()}
    {
        if (s.is_sorted()) return;
        order_.resize(size_);
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&s](std::size_t a, std::size_t b) { return s.timestamps[a] < s.timestamps[b]; });
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t operator[](std::size_t i) const noexcept { return order_.empty() ? i : order_[i]; }

  private:
    std::size_t size_;
    std::vector<std::size_t> order_;
};

// Two single points keep their common timestamp, or the one that is set, or
// none when they disagree.
inline yvo::timespec single_timestamp(const yvo::timespec & l, const yvo::timespec & r) noexcept
{
    if (l == r || r.is_null()) return l;
    if (l.is_null()) return r;
    return yvo::timespec::null();
}

// Fills `out` from the storages `l` and `r` by the shape their sizes choose.
// `value(a, b)` gives the point of a pair; `null` is written where a point
// with a value finds no partner at its timestamp (a null point without a
// partner disappears).
template <typename Out, typename LS, typename RS, typename Value>
void pair_points(Out & out, const LS & l, const RS & r, const Value & value,
                 const typename Out::value_type & null)
{
    out.reserve(l.size() + r.size());
    if (l.size() == 1 && r.size() == 1) {
        out.push_back(single_timestamp(l.timestamps[0], r.timestamps[0]), value(l.values[0], r.values[0]));
        return;
    }
    if (l.size() == 1) {
        for (std::size_t i = 0; i < r.size(); ++i)
            out.push_back(r.timestamps[i], value(l.values[0], r.values[i]));
        return;
    }
    if (r.size() == 1) {
        for (std::size_t i = 0; i < l.size(); ++i)
            out.push_back(l.timestamps[i], value(l.values[i], r.values[0]));
        return;
    }
    const auto unmatched = [&out, &null](const auto & s, std::size_t i) {
        if (!is_null_value(s.values[i])) out.push_back(s.timestamps[i], null);
    };
    const time_order left_order{l};
    const time_order right_order{r};
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left_order.size() && j < right_order.size()) {
        const std::size_t a = left_order[i];
        const std::size_t b = right_order[j];
        if (l.timestamps[a] == r.timestamps[b]) {
            out.push_back(l.timestamps[a], value(l.values[a], r.values[b]));
            ++i;
            ++j;
        } else if (l.timestamps[a] < r.timestamps[b]) {
            unmatched(l, a);
            ++i;
        } else {
            unmatched(r, b);
            ++j;
        }
    }
    for (; i < left_order.size(); ++i)
        unmatched(l, left_order[i]);
    for (; j < right_order.size(); ++j)
        unmatched(r, right_order[j]);
}

} // namespace yvo::query::detail
