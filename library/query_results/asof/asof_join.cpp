#include "query_results/asof/asof_join.hpp"

#include "query_results/asof/asof_alignment.hpp"

#include <algorithm>

namespace yvo::query {
namespace {

bool sides_name_same_tables(const asof_timestamps & record) noexcept
{
    return std::equal(record.left.tables.begin(), record.left.tables.end(), record.right.tables.begin(),
                      record.right.tables.end(),
                      [](const auto & left, const auto & right) { return left.name == right.name; });
}

bool belongs_to_side(const identifier & column_id, const asof_timestamps::info & side) noexcept
{
    return !side.tables.empty() && column_id.qualifier == side.tables.front().name;
}

// A column of the joined side that is already on the side's timeline is
// left alone, its NULL cells included; the same row count with other times
// is not enough. Its look-back point lies before the timeline's first time
// (the range begins there) and does not move it off: the join's trim to the
// ranges removes that point afterwards, and the side's own rows stay as they
// are with a LOOKBACK as without one.
bool lies_on_timeline(const timestamped_column & column, const asof_timeline & timeline) noexcept
{
    return std::visit(
        [&timeline](const auto & storage) {
            auto own = storage.timestamps.begin();
            if (!timeline.empty()) own = std::lower_bound(own, storage.timestamps.end(), *timeline.begin());
            return std::equal(own, storage.timestamps.end(), timeline.begin(), timeline.end());
        },
        column.storage);
}

void align_on_side(const asof_timestamps & record, const identifier & column_id,
                   const asof_timestamps::info & side, timestamped_column & column)
{
    if (belongs_to_side(column_id, side) && lies_on_timeline(column, side.timestamps)) return;
    asof_join(strict_tag{}, column, side.timestamps, record.interpolation);
}

} // namespace

yvo_error_t asof_join(const asof_timestamps & record, const identifier & column_id,
                      const asof_timeline & timeline, timestamped_column & column)
{
    if (!is_asof_join(record.join)) return yvo_e_ok;
    if (sides_name_same_tables(record)) return yvo_e_ok;

    switch (record.join) {
    case join_type::time_ranges:
        asof_join(strict_tag{}, column, record.right.timestamps, record.interpolation);
        break;
    case join_type::left:
        align_on_side(record, column_id, record.left, column);
        break;
    case join_type::right:
        align_on_side(record, column_id, record.right, column);
        break;
    case join_type::full:
        if (belongs_to_side(column_id, record.left))
            align_side_column(full_tag{}, column, record.right.timestamps, record.interpolation);
        else if (belongs_to_side(column_id, record.right))
            align_side_column(full_tag{}, column, record.left.timestamps, record.interpolation);
        else
            asof_join(full_tag{}, column, timeline, record.interpolation);
        break;
    default:
        break;
    }
    return yvo_e_ok;
}

} // namespace yvo::query
