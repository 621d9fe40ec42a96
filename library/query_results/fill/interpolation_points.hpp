#pragma once

// Which points of a result column hold a value, and forward cursors over
// them. The cursors test the values as they are when they move, never a copy
// taken earlier: when a walk fills points of the storage it reads, a point it
// has filled counts as known from then on. Each cursor finds its first point
// once, when it is made, and keeps it.

#include "records/aggregation/null_values.hpp"
#include "records/tables/result_column_storage.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace yvo::query {

inline bool is_known_value(std::int64_t v) noexcept
{
    return v != null_int64;
}

// Any NaN is null, whatever its bits; infinities are values.
inline bool is_known_value(double v) noexcept
{
    return v == v;
}

// One field at the smallest value is still a value; both are the null.
inline bool is_known_value(const yvo::timespec & v) noexcept
{
    return !v.is_null();
}

// A buffer holds a value when it holds bytes; a missing buffer holds none.
inline bool is_known_value(const shared_buffer & v) noexcept
{
    return v != nullptr && v->begin() != nullptr && v->begin() != v->end();
}

// An array with no element is a value; only a missing array is null.
template <typename T> bool is_known_value(const std::shared_ptr<const std::vector<T>> & v) noexcept
{
    return v != nullptr;
}

// The position a cursor gives when no point is left.
inline constexpr std::size_t no_point = std::numeric_limits<std::size_t>::max();

template <typename V, bool Known> class selected_points
{
  public:
    using storage_type = yvo::detail::result_column_storage<V>;

    explicit selected_points(const storage_type & storage) noexcept : storage_{&storage}, first_{scan(0)} {}

    std::size_t first() const noexcept { return first_; }
    // The next selected point after i, tested now.
    std::size_t after(std::size_t i) const noexcept { return scan(i + 1); }
    const yvo::timespec & time(std::size_t i) const noexcept { return storage_->timestamps[i]; }
    const V & value(std::size_t i) const noexcept { return storage_->values[i]; }

  private:
    std::size_t scan(std::size_t from) const noexcept
    {
        const auto & values = storage_->values;
        for (; from < values.size(); ++from) {
            if (is_known_value(values[from]) == Known) return from;
        }
        return no_point;
    }

    const storage_type * storage_;
    std::size_t first_;
};

// The points whose value is not the null of the kind, in storage order.
template <typename V> using known_points = selected_points<V, true>;
// The points that hold the null of the kind, in storage order.
template <typename V> using null_points = selected_points<V, false>;

// Every point of a storage, in order: the rows an alignment lays out.
template <typename V> class all_points
{
  public:
    using storage_type = yvo::detail::result_column_storage<V>;

    explicit all_points(const storage_type & storage) noexcept : storage_{&storage} {}

    std::size_t first() const noexcept { return storage_->size() == 0 ? no_point : 0; }
    std::size_t after(std::size_t i) const noexcept { return i + 1 < storage_->size() ? i + 1 : no_point; }
    const yvo::timespec & time(std::size_t i) const noexcept { return storage_->timestamps[i]; }

  private:
    const storage_type * storage_;
};

// The known points without the later points of a run of equal timestamps:
// the points of a curve through a column, their times strictly increasing
// when the column is in time order.
template <typename V> class distinct_points
{
  public:
    explicit distinct_points(const known_points<V> & known) noexcept : known_{&known} {}

    std::size_t first() const noexcept { return known_->first(); }
    std::size_t after(std::size_t i) const noexcept
    {
        const yvo::timespec & at = known_->time(i);
        std::size_t j = known_->after(i);
        while (j != no_point && known_->time(j) == at)
            j = known_->after(j);
        return j;
    }
    const yvo::timespec & time(std::size_t i) const noexcept { return known_->time(i); }
    const V & value(std::size_t i) const noexcept { return known_->value(i); }

  private:
    const known_points<V> * known_;
};

} // namespace yvo::query
