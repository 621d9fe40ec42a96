#pragma once

// The groups of one lean pass, numbered 0, 1, ... in the order rows first
// reach them. Finding a row's group depends only on the keys and the row
// times, never on the aggregator or the value type, so each key form is
// compiled once and the aggregators' row loops read group numbers: one
// virtual call per block of rows instead of one row loop per aggregator,
// value type and key form.

#include "query_results/group_by/raw_group.hpp"
#include "query_results/group_by/row_walk.hpp"
#include "time/timespec.hpp"
#include "util/function_ref.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace yvo::query::detail {

class pass_groups
{
  public:
    // The rows numbered by one call at most.
    static constexpr std::size_t block_rows = 512;

    virtual ~pass_groups() = default;

    // Numbers rows [first, first + count) of the pass (count at most
    // block_rows), in row order: ids[i] is the group of row first + i.
    // Calls must follow the rows, each starting where the last one ended.
    virtual void number_rows(std::size_t first, std::size_t count, std::uint32_t * ids) = 0;

    // The groups numbered so far.
    virtual std::size_t group_count() const noexcept = 0;

    // Once every row is numbered: moves the key cursors past the last row,
    // finds or makes each group in the walk's table and calls
    // file(number, slots, inserted) for it, inserted for a group new to the
    // table, whose slots are still empty and unsized.
    virtual void
    file_groups(function_ref<void(std::uint32_t number, group_slots & slots, bool inserted)> file) = 0;
};

// The groups of the rows of a value column whose `rows` row times start at
// `times`, keyed as the walk says; its key cursors stand on the first row.
std::unique_ptr<pass_groups> make_pass_groups(const yvo::timespec * times, std::size_t rows,
                                              const column_walk & walk);

} // namespace yvo::query::detail
