#pragma once

// Columns laid out on a timeline, and columns that only stand for such a
// layout. Laid out, a column has one row per time of the timeline: its own
// rows at their times, matched in order, and a NULL of its kind at every
// other time (what timestamped_column::align leaves). PIVOT lays the column
// of every value out on the times of every value; a stage that reads each
// column row by row on its own (a GROUP BY folding aggregations) gets the
// same answer from the column's own rows, at a cost that grows with the rows
// instead of with their square. Such columns keep their own rows and are
// listed in a sparse_columns record until a stage lays them out.

#include "query_results/columns/timestamped_column.hpp"
#include "time/timespec.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace yvo::query {

using timeline = std::vector<yvo::timespec>;

// Lays the column out on `times` (sorted) in place, sorting it first. Built
// in one pass when the column's times all occur in `times` at least as often
// as in the column; any other column is left to align itself.
void lay_out_on_timeline(timestamped_column & column, std::span<const yvo::timespec> times);

// A copy of the column laid out on `times`, the column left as it is.
timestamped_column laid_out_copy(const timestamped_column & column, std::span<const yvo::timespec> times);

// Columns that hold only their own rows and stand for their layout on one
// shared timeline. The record holds each column, so that no other column can
// take its place in memory, and knows it by its object: the map a stage
// reads may hold it under any key.
struct sparse_columns
{
    std::shared_ptr<const timeline> times;
    boost::unordered_flat_map<const timestamped_column *, std::shared_ptr<timestamped_column>> held;

    bool empty() const noexcept { return held.empty(); }
    std::size_t size() const noexcept { return held.size(); }

    void add(std::shared_ptr<timestamped_column> column)
    {
        const timestamped_column * object = column.get();
        held.try_emplace(object, std::move(column));
    }

    // The timeline `column` stands laid out on; null for a column that is
    // what it holds.
    const timeline * timeline_of(const timestamped_column & column) const noexcept
    {
        return held.contains(&column) ? times.get() : nullptr;
    }

    // Lays `column` out if the record lists it, and forgets it; true when
    // it did.
    bool lay_out(timestamped_column & column)
    {
        const auto found = held.find(&column);
        if (found == held.end()) return false;
        lay_out_on_timeline(column, *times);
        held.erase(found);
        return true;
    }

    void clear() noexcept
    {
        held.clear();
        times.reset();
    }
};

} // namespace yvo::query
