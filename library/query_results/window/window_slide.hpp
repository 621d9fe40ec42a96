#pragma once

// Frames folded by sliding: the aggregate of one frame's rows carried to the
// next frame by adding the rows that enter and taking out those that leave,
// so that frames which advance with the rows cost each row twice, not once
// per frame that holds it. Counts, sums (and so means), least and greatest
// values slide; every other aggregator folds each frame anew (row_fold.hpp).
//
// Each gives what row_fold's fold of the frame's rows gives, bit for bit,
// but for the double sum of a frame that rows have left: counts, extremes
// with their stamps and count, and the int64 sums (wrapping in two's
// complement) are exact either way. A double sum (an int64 sum's double too)
// is the running double of the frame's additions as long as no row with a
// value has left since the sum began, which is the fold's own sum: a frame
// that starts with the partition or at a fixed time keeps it. Once one has,
// it is the frame's exact sum rounded once (util/exact_sum.hpp): never
// further from the true sum than the fold's, and the fold's own wherever
// none of the fold's additions rounds. A running double with the leaving
// values subtracted would keep their roundings, and lose every small value
// to a large one that came and went. A frame holding a finite value of
// magnitude 2^983 or more, or both infinities, where the fold's running
// double may overflow or turn NaN, is folded anew (window_fold.hpp).

#include "query_results/columns/row_fold.hpp"
#include "query_results/window/window_fold.hpp"
#include "util/exact_sum.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

namespace yvo::query::window_slide {

namespace agg = yvo::aggregation;

template <typename X, typename T>
constexpr bool slides = (std::is_same_v<X, agg::count_aggregator> && row_fold::fold_scalar<T>) ||
                        (std::is_same_v<X, agg::sum_aggregator> && row_fold::fold_number<T>) ||
                        ((std::is_same_v<X, agg::min_aggregator> ||
                          std::is_same_v<X, agg::max_aggregator>)&&(row_fold::fold_number<T> ||
                                                                    std::is_same_v<T, yvo::timespec>));

// The non-null values of the frame, counted.
template <typename T> class count_state
{
  public:
    explicit count_state(std::span<const yvo::timespec>, std::span<const T> values) noexcept : values_{values}
    {
    }
    void clear() noexcept { count_ = 0; }
    void enter(std::size_t row) noexcept { count_ += row_fold::fold_row_is_null(values_[row]) ? 0 : 1; }
    void leave(std::size_t row) noexcept { count_ -= row_fold::fold_row_is_null(values_[row]) ? 0 : 1; }
    agg::partial_result result(std::size_t, std::size_t) const
    {
        if (count_ == 0) return agg::empty_result{};
        return agg::count_result{count_};
    }

  private:
    std::span<const T> values_;
    std::uint64_t count_ = 0;
};

// A double sum of the frame's values, as told at the top.
class double_sum
{
  public:
    void clear() noexcept
    {
        count_ = 0;
        running_ = 0.0;
        running_holds_ = true;
        exact_.clear();
        positive_infinities_ = negative_infinities_ = huge_ = negative_zeros_ = 0;
    }
    void enter(double x) noexcept
    {
        if (running_holds_) running_ = count_ == 0 ? x : running_ + x;
        ++count_;
        classify(x, 1);
    }
    void leave(double x) noexcept
    {
        running_holds_ = false;
        --count_;
        classify(x, -1);
    }
    std::uint64_t count() const noexcept { return count_; }
    // Whether sum() stands for the fold's sum; when not, the frame is
    // folded anew.
    bool known() const noexcept { return running_holds_ || (huge_ == 0 && !both_infinities()); }
    double sum() noexcept
    {
        if (running_holds_) return running_;
        if (positive_infinities_ != 0) return std::numeric_limits<double>::infinity();
        if (negative_infinities_ != 0) return -std::numeric_limits<double>::infinity();
        const double s = exact_.rounded();
        // A zero sum is -0.0 only when every value is one, as additions give.
        return s == 0.0 && negative_zeros_ == count_ ? -0.0 : s;
    }

  private:
    // A frame below this bound, of fewer than 2^39 rows, has every running
    // sum of the fold below the largest double.
    static constexpr double huge_bound = 0x1p983;

    bool both_infinities() const noexcept { return positive_infinities_ != 0 && negative_infinities_ != 0; }
    void classify(double x, std::int64_t sign) noexcept
    {
        if (std::isinf(x)) {
            (x > 0 ? positive_infinities_ : negative_infinities_) += sign;
            return;
        }
        if (std::fabs(x) >= huge_bound) huge_ += sign;
        if (x == 0.0 && std::signbit(x)) negative_zeros_ += sign;
        if (sign > 0)
            exact_.add(x);
        else
            exact_.subtract(x);
    }

    std::uint64_t count_ = 0;
    double running_ = 0.0;
    bool running_holds_ = true;
    util::exact_sum exact_;
    std::int64_t positive_infinities_ = 0;
    std::int64_t negative_infinities_ = 0;
    std::int64_t huge_ = 0;
    std::uint64_t negative_zeros_ = 0;
};

template <typename T> class sum_state
{
  public:
    explicit sum_state(std::span<const yvo::timespec>, std::span<const T> values) noexcept : values_{values}
    {
    }
    void clear() noexcept
    {
        sum_.clear();
        wrapped_ = 0;
    }
    void enter(std::size_t row) noexcept
    {
        const T v = values_[row];
        if (row_fold::fold_row_is_null(v)) return;
        sum_.enter(row_fold::fold_as_double(v));
        if constexpr (std::is_same_v<T, std::int64_t>) wrapped_ += static_cast<std::uint64_t>(v);
    }
    void leave(std::size_t row) noexcept
    {
        const T v = values_[row];
        if (row_fold::fold_row_is_null(v)) return;
        sum_.leave(row_fold::fold_as_double(v));
        if constexpr (std::is_same_v<T, std::int64_t>) wrapped_ -= static_cast<std::uint64_t>(v);
    }
    agg::partial_result result(std::size_t from, std::size_t to)
    {
        if (sum_.count() == 0) return agg::empty_result{};
        if (!sum_.known()) return window_fold::fold_sum(values_.subspan(from, to - from));
        if constexpr (std::is_same_v<T, double>) {
            return agg::accumulation_result<double>{sum_.count(), sum_.sum()};
        } else {
            return agg::accumulation_result<std::int64_t>{sum_.count(), sum_.sum(),
                                                          static_cast<std::int64_t>(wrapped_)};
        }
    }

  private:
    std::span<const T> values_;
    double_sum sum_;
    // The int64 values' sum, wrapping in two's complement as the fold's does,
    // so that taking a value out undoes adding it.
    std::uint64_t wrapped_ = 0;
};

// The least (Greatest false) or greatest value of the frame with its stamp:
// a queue of the rows that may still become the extreme, their values in
// order from the extreme on, each row there beating every later one. A row
// entering removes those it beats from the back; only a strictly better
// value beats, so the earliest of equal values stays ahead, as the fold
// keeps it.
template <bool Greatest, typename T> class extremum_state
{
  public:
    explicit extremum_state(std::span<const yvo::timespec> ts, std::span<const T> values) noexcept
        : ts_{ts}, values_{values}
    {
    }
    void clear() noexcept
    {
        queue_.clear();
        head_ = 0;
        count_ = 0;
    }
    void enter(std::size_t row)
    {
        const T & v = values_[row];
        if (row_fold::fold_row_is_null(v)) return;
        ++count_;
        while (queue_.size() > head_ && beats(v, values_[queue_.back()]))
            queue_.pop_back();
        queue_.push_back(row);
    }
    void leave(std::size_t row) noexcept
    {
        if (row_fold::fold_row_is_null(values_[row])) return;
        --count_;
        if (queue_.size() > head_ && queue_[head_] == row) ++head_;
        // The rows that left are dropped once they are half the queue.
        if (head_ * 2 > queue_.size()) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    agg::partial_result result(std::size_t, std::size_t) const
    {
        if (count_ == 0) return agg::empty_result{};
        const std::size_t best = queue_[head_];
        return yvo::data_point<T>{ts_[best], values_[best], count_};
    }

  private:
    static bool beats(const T & a, const T & b) noexcept { return Greatest ? b < a : a < b; }

    std::span<const yvo::timespec> ts_;
    std::span<const T> values_;
    std::vector<std::size_t> queue_;
    std::size_t head_ = 0;
    std::uint64_t count_ = 0;
};

template <typename X, typename T>
using state_of =
    std::conditional_t<std::is_same_v<X, agg::count_aggregator>, count_state<T>,
                       std::conditional_t<std::is_same_v<X, agg::sum_aggregator>, sum_state<T>,
                                          extremum_state<std::is_same_v<X, agg::max_aggregator>, T>>>;

// The fold of frame [from, to) of the partition's rows, the state moved
// there from the previous frame's rows: the rows that entered added, those
// that left taken out; a frame that starts or ends before the previous one,
// or starts past its end, starts the state again.
template <typename State> class sliding_fold
{
  public:
    template <typename T>
    sliding_fold(std::span<const yvo::timespec> ts, std::span<const T> values) : state_{ts, values}
    {
    }
    agg::partial_result operator()(std::size_t from, std::size_t to)
    {
        if (from < first_ || to < end_ || from >= end_) {
            state_.clear();
            first_ = end_ = from;
        }
        for (; end_ < to; ++end_)
            state_.enter(end_);
        for (; first_ < from; ++first_)
            state_.leave(first_);
        return state_.result(first_, end_);
    }

  private:
    State state_;
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

} // namespace yvo::query::window_slide
