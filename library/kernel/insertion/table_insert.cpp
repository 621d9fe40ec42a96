#include "kernel/insertion/table_insert.hpp"

#include "errors/kernel_error.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/insertion/window_sizes.hpp"
#include "kernel/objects/partition_key.hpp"
#include "kernel/objects/updated_bucket.hpp"
#include "log/emit.hpp"
#include "log/level.hpp"

#include <boost/system/errc.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

namespace yvo::kernel {

namespace {

namespace wt = window_time;
using boost::system::error_code;

error_code internal() noexcept
{
    return make_error_code(error::internal_error);
}

error_code invalid_argument() noexcept
{
    return make_error_code(boost::system::errc::invalid_argument);
}

error_code out_of_bounds() noexcept
{
    return make_error_code(error::out_of_bounds);
}

// The table column types an inserted column of each kind may carry.
bool accepts(const inserted_column & column, std::uint8_t type) noexcept
{
    switch (column.index()) {
    case 0:
        return type == 0;
    case 1:
        return type == 2 || type == 5;
    case 2:
        return type == 3;
    default:
        return type == 1 || type == 4;
    }
}

// The open payload and the bucket payload alternatives of an output type.
bool payloads_fit(std::uint8_t type, const timeseries_payload_variant & open,
                  const decltype(updated_bucket::payload) & bucket) noexcept
{
    switch (type) {
    case 0:
        return open.index() == 0 && bucket.index() == 0;
    case 2:
    case 5:
        return open.index() == 1 && bucket.index() == 1;
    case 3:
        return open.index() == 2 && bucket.index() == 2;
    case 1:
    case 4:
        return open.index() == 4 && bucket.index() == 3;
    default:
        return false;
    }
}

std::uint64_t rows_of(const inserted_column & column) noexcept
{
    return std::visit([](const auto & c) { return static_cast<std::uint64_t>(c.values.size()); }, column);
}

std::uint64_t offsets_of(const inserted_column & column) noexcept
{
    return std::visit([](const auto & c) { return static_cast<std::uint64_t>(c.timestamps.size()); }, column);
}

aggregation::partition_column values_of(const inserted_column & column) noexcept
{
    return std::visit([](const auto & c) -> aggregation::partition_column { return &c.values; }, column);
}

// Items first + k take what items first + order[k] held; the others stay.
// Gathered into a new vector, so that nothing is copied twice.
template <typename Vector>
void gather(Vector & items, std::uint64_t first, const aggregation::row_vector & order)
{
    const auto from = items.begin() + static_cast<std::ptrdiff_t>(first);
    Vector moved;
    moved.reserve(items.size());
    moved.insert(moved.end(), items.begin(), from);
    for (const std::uint64_t k : order)
        moved.push_back(from[static_cast<std::ptrdiff_t>(k)]);
    moved.insert(moved.end(), from + static_cast<std::ptrdiff_t>(order.size()), items.end());
    items = std::move(moved);
}

// Row first + k takes what row first + order[k] held, in every column; rows
// already in order are left alone.
void reorder_rows(inserted_columns & columns, std::uint64_t first, const aggregation::row_vector & order)
{
    bool in_order = true;
    for (std::size_t k = 0; k < order.size() && in_order; ++k)
        in_order = order[k] == k;
    if (in_order) return;
    for (auto & [index, column] : columns.columns)
        std::visit(
            [&](auto & c) {
                gather(c.timestamps, first, order);
                gather(c.values, first, order);
            },
            column);
}

// The time of a row as stored: the column's base time (ms) and its offset.
wt::nanoseconds128 time_of_row(const inserted_column & column, std::uint64_t row) noexcept
{
    return std::visit([row](const auto & c) { return wt::row_time(c.base_time, c.timestamps[row]); }, column);
}

bool representable(wt::nanoseconds128 t) noexcept
{
    return t >= std::numeric_limits<std::int64_t>::min() && t <= wt::largest;
}

// Whether the kernel can hold the times of the rows it takes, [first, last]
// in time order: int64 nanoseconds for every row and, in time windows, for
// the start of the earliest window that holds one. (The specified insertion
// took such rows and failed, after it had retracted the open results.)
bool times_fit(const window_object & object, wt::nanoseconds128 first, wt::nanoseconds128 last)
{
    if (!representable(first) || !representable(last)) return false;
    if (object.type() != window_object_type::time) return true;
    const auto & window = std::get<1>(object.info.window_size);
    const auto & hop = std::get<1>(object.info.hop_size);
    const yvo::timespec start = wt::anchored_start(first, window, hop);
    return wt::of(start) > first || representable(wt::of(start));
}

} // namespace

insert_outcome table_insert(window_object & object, inserted_columns && inserted, updated_buckets & updated,
                            const kind_insertion & insert_kind)
{
    window_info & info = object.info;
    auto & columns = inserted.columns;
    if (columns.size() < info.columns.size()) return {internal()};
    for (const auto & [index, column] : columns) {
        const auto source = info.columns.find(index);
        if (source == info.columns.end()) return {make_error_code(error::column_not_found)};
        if (!accepts(column, source->second.type)) return {make_error_code(error::incompatible_type)};
    }
    if (columns.empty()) return {internal()};
    if (const auto failed = check_window_sizes(object)) return {failed};

    const inserted_column & reference = columns.begin()->second;
    const std::uint64_t rows = rows_of(reference);
    // Every row is read in every column; a short partition column cannot
    // make its keys.
    for (const auto & [index, column] : columns)
        if (offsets_of(column) < rows || rows_of(column) < rows)
            return {std::ranges::find(info.partition_columns, index) != info.partition_columns.end()
                        ? invalid_argument()
                        : internal()};

    // Rows at or after the late limit (the newest row time taken in, less the
    // watermark) are taken, by their absolute times, before 1970 as after.
    // A negative watermark, which no sound definition holds, allows no
    // lateness.
    const wt::nanoseconds128 watermark =
        static_cast<wt::nanoseconds128>(std::max<std::int64_t>(info.watermark, 0)) * wt::ns_per_second;
    const yvo::timespec previous = object.last_time;
    std::uint64_t first_row = 0;
    if (!previous.is_null())
        std::visit(
            [&](const auto & c) {
                const auto start = c.timestamps.begin();
                first_row = static_cast<std::uint64_t>(
                    wt::first_not_before(start, start + static_cast<std::ptrdiff_t>(rows), c.base_time,
                                         wt::of(previous) - watermark) -
                    start);
            },
            reference);
    // The late limit never moves back: not for an insertion without rows
    // (the specified newest time of an empty insertion is the epoch), nor for
    // one whose rows are all older.
    yvo::timespec newest = previous;
    if (rows != 0) {
        const wt::nanoseconds128 last = time_of_row(reference, rows - 1);
        if (previous.is_null() || last > wt::of(previous)) newest = wt::to_timespec(last);
    }
    if (first_row == rows) {
        object.last_time = newest;
        return {};
    }

    // Everything that can still be refused, before anything changes.
    if (!times_fit(object, time_of_row(reference, first_row), time_of_row(reference, rows - 1)))
        return {out_of_bounds()};
    const auto & partition_indexes = info.partition_columns;
    if (partition_indexes.size() > aggregation::max_partition_columns) return {invalid_argument()};
    aggregation::partition_columns partition_values;
    partition_values.reserve(partition_indexes.size());
    for (const ts_column_index index : partition_indexes) {
        const auto found = columns.find(index);
        if (found == columns.end()) {
            log::emit(log::level::warning, "cannot find column {}", static_cast<unsigned long>(index));
            return {internal()};
        }
        partition_values.push_back(values_of(found->second));
    }
    for (const auto & [index, aggregation] : info.aggregations) {
        const auto open = object.open_columns.find(index);
        const auto bucket = updated.find(index);
        if (open == object.open_columns.end() || bucket == updated.end() ||
            !columns.contains(aggregation.source) ||
            !payloads_fit(aggregation.column_type, open->second, bucket->second.payload))
            return {internal()};
    }
    for (const auto & [index, payload] : object.open_columns)
        if (!updated.contains(index)) return {internal()};

    const std::uint64_t count = rows - first_row;
    memory_arena arena;
    row_keys keys;
    if (!partition_values.empty()) {
        aggregation::row_vector order;
        if (const auto failed =
                aggregation::sorted_row_keys(keys, order, arena, partition_values, first_row, count))
            return {failed};
        reorder_rows(inserted, first_row, order);
    }

    const yvo::timespec cutoff = wt::to_timespec(wt::of(newest) - watermark);
    window_changes changes;
    if (const auto failed = insert_kind(object, std::move(inserted), first_row, count, cutoff, keys, changes))
        return {failed};
    apply_window_changes(object, std::move(changes), updated);
    object.last_time = newest;
    return {{}, true};
}

insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated)
{
    return table_insert(
        object, std::move(columns), updated,
        [](window_object & target, inserted_columns && rows, std::uint64_t first_row, std::uint64_t row_count,
           const yvo::timespec & cutoff, const row_keys & keys, window_changes & changes) -> error_code {
            switch (target.type()) {
            case window_object_type::row:
                return insert_rows(static_cast<row_window_object &>(target), std::move(rows), first_row,
                                   row_count, cutoff, keys, changes);
            case window_object_type::time:
                return insert_rows(static_cast<time_window_object &>(target), std::move(rows), first_row,
                                   row_count, cutoff, keys, changes);
            case window_object_type::infinite:
                return insert_rows(static_cast<infinite_window_object &>(target), std::move(rows), first_row,
                                   row_count, cutoff, keys, changes);
            default:
                return make_error_code(error::not_implemented);
            }
        });
}

template <typename Object>
boost::system::error_code insert_rows(Object & object, inserted_columns && columns, std::uint64_t first_row,
                                      std::uint64_t row_count, const yvo::timespec & cutoff,
                                      const row_keys & keys, updated_buckets & updated)
{
    for (const auto & [index, aggregation] : object.info.aggregations) {
        const auto open = object.open_columns.find(index);
        const auto bucket = updated.find(index);
        if (open == object.open_columns.end() || bucket == updated.end() ||
            !payloads_fit(aggregation.column_type, open->second, bucket->second.payload))
            return internal();
    }
    window_changes changes;
    if (const auto failed =
            insert_rows(object, std::move(columns), first_row, row_count, cutoff, keys, changes))
        return failed;
    apply_window_changes(object, std::move(changes), updated);
    return {};
}

template boost::system::error_code insert_rows(row_window_object &, inserted_columns &&, std::uint64_t,
                                               std::uint64_t, const yvo::timespec &, const row_keys &,
                                               updated_buckets &);
template boost::system::error_code insert_rows(time_window_object &, inserted_columns &&, std::uint64_t,
                                               std::uint64_t, const yvo::timespec &, const row_keys &,
                                               updated_buckets &);
template boost::system::error_code insert_rows(infinite_window_object &, inserted_columns &&, std::uint64_t,
                                               std::uint64_t, const yvo::timespec &, const row_keys &,
                                               updated_buckets &);

} // namespace yvo::kernel
