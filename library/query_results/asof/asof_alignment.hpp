#pragma once

// Aligning one result column onto a timeline. Strict alignment keeps exactly
// the timeline's rows; full alignment keeps the ordered union of the
// timeline and the column's own rows. Both lay out a new column of null rows
// first, value its rows from the column's known points by the interpolation
// (fill/interpolate_range.hpp), and only then put it in the column's place,
// as a plain column (aggregation none, no partial results). An error before
// that leaves the column as it was.

#include "language/parse/join_keywords.hpp"
#include "query_results/asof/asof_timestamps.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/null_values.hpp"
#include "records/tables/result_column_storage.hpp"
#include "util/shared_buffer.hpp"

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace yvo::query {

struct strict_tag
{
};
struct full_tag
{
};

namespace detail {

// One empty buffer shared by every null row of every buffer column: buffer
// rows always point to a buffer, and a null one to one without bytes.
const shared_buffer & shared_empty_buffer();

template <typename V> V asof_null_value()
{
    if constexpr (std::is_same_v<V, shared_buffer>)
        return shared_empty_buffer();
    else
        return aggregation::null_value<V>();
}

} // namespace detail

// Appends a null row at each timestamp assigned to it; rows always go to the
// end of the target.
template <typename V> class asof_insert_iterator
{
  public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit asof_insert_iterator(yvo::detail::result_column_storage<V> & target) noexcept : target_{&target}
    {
    }

    asof_insert_iterator & operator=(const yvo::timespec & t)
    {
        target_->push_back(t, detail::asof_null_value<V>());
        return *this;
    }
    asof_insert_iterator & operator*() noexcept { return *this; }
    asof_insert_iterator & operator++() noexcept { return *this; }
    asof_insert_iterator & operator++(int) noexcept { return *this; }

  private:
    yvo::detail::result_column_storage<V> * target_;
};

// The rows of full alignment: the union of the timeline and the source's
// timestamps taken as multisets (a time m times in one and k times in the
// other gives max(m, k) rows), ascending when both are, all null.
template <typename V>
void prepare_asof_col(full_tag, yvo::detail::result_column_storage<V> & out, const asof_timeline & timeline,
                      const yvo::detail::result_column_storage<V> & source)
{
    out.reserve(out.size() + timeline.size());
    asof_insert_iterator<V> rows{out};
    auto p = timeline.begin();
    auto q = source.timestamps.begin();
    const auto q_end = source.timestamps.end();
    while (p != timeline.end()) {
        if (q == q_end) {
            for (; p != timeline.end(); ++p)
                rows = *p;
            return;
        }
        if (*q < *p) {
            rows = *q;
            ++q;
            continue;
        }
        rows = *p;
        if (!(*p < *q)) ++q;
        ++p;
    }
    for (; q != q_end; ++q)
        rows = *q;
}

// An empty timeline empties the column but keeps its kinds and partial
// results.
void asof_join(strict_tag, timestamped_column & column, const asof_timeline & timeline,
               interpolation_spec how);
// An empty timeline leaves the column unchanged.
void asof_join(full_tag, timestamped_column & column, const asof_timeline & timeline, interpolation_spec how);
// A column of one side of a FULL join, onto the other side's timeline: its
// own NULL cells are valued from its known points whether or not the other
// side has rows, so that a table beside one without a row in the range shows
// its cells as it does beside one with a row.
void align_side_column(full_tag, timestamped_column & column, const asof_timeline & other_side,
                       interpolation_spec how);

} // namespace yvo::query
