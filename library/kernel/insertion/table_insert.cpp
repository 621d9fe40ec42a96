#include "kernel/insertion/table_insert.hpp"

#include "errors/kernel_error.hpp"
#include "kernel/aggregators/window_time.hpp"
#include "kernel/insertion/duplicate_eraser.hpp"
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

// Row first + k takes what row first + order[k] held, in every column.
void reorder_rows(inserted_columns & columns, std::uint64_t first, const aggregation::row_vector & order)
{
    for (auto & [index, column] : columns.columns)
        std::visit(
            [&](auto & c) {
                const auto offsets = c.timestamps;
                const auto values = c.values;
                for (std::size_t k = 0; k < order.size(); ++k) {
                    c.timestamps[first + k] = offsets[first + order[k]];
                    c.values[first + k] = values[first + order[k]];
                }
            },
            column);
}

std::uint64_t values_in(const timeseries_payload_variant & payload) noexcept
{
    return std::visit([](const auto & p) -> std::uint64_t { return p.values.size(); }, payload);
}

std::uint64_t values_in(const updated_bucket & bucket) noexcept
{
    return std::visit([](const auto & p) -> std::uint64_t { return p.values.size(); }, bucket.payload);
}

} // namespace

insert_outcome table_insert(window_object & object, inserted_columns && inserted, updated_buckets & updated,
                            const kind_insertion & insert_kind)
{
    window_info & info = object.info;
    yvo::timespec & last_time = object.last_time;
    open_column_map & open_columns = object.open_columns;
    auto & columns = inserted.columns;
    if (columns.size() < info.columns.size()) return {internal()};
    for (const auto & [index, column] : columns) {
        const auto source = info.columns.find(index);
        if (source == info.columns.end()) return {make_error_code(error::column_not_found)};
        if (!accepts(column, source->second.type)) return {make_error_code(error::incompatible_type)};
    }
    if (columns.empty()) return {internal()};
    if (const auto failed = check_window_sizes(object)) return {failed};

    // Rows at or after the late limit are taken, by their absolute times.
    const inserted_column & reference = columns.begin()->second;
    const std::uint64_t rows = rows_of(reference);
    // A negative watermark, which no sound definition holds, allows no lateness.
    const wt::nanoseconds128 watermark =
        static_cast<wt::nanoseconds128>(std::max<std::int64_t>(info.watermark, 0)) * wt::ns_per_second;
    const wt::nanoseconds128 last_ns = last_time.is_null() ? std::numeric_limits<std::int64_t>::min()
                                                           : wt::of(last_time);
    const bool limited = !last_time.is_null() && last_ns >= watermark;
    // Every row is read in every column; a short partition column cannot
    // make its keys.
    for (const auto & [index, column] : columns)
        if (offsets_of(column) < rows || rows_of(column) < rows)
            return {std::ranges::find(info.partition_columns, index) != info.partition_columns.end()
                        ? invalid_argument()
                        : internal()};

    std::uint64_t first_row = 0;
    yvo::timespec newest{0, 0};
    std::visit(
        [&](const auto & c) {
            if (limited) {
                const auto start = c.timestamps.begin();
                first_row = static_cast<std::uint64_t>(
                    wt::first_not_before(start, start + static_cast<std::ptrdiff_t>(rows), c.base_time,
                                         last_ns - watermark) -
                    start);
            }
            if (rows != 0) newest = wt::to_timespec(wt::row_time(c.base_time, c.timestamps[rows - 1]));
        },
        reference);
    if (first_row == rows) {
        last_time = newest;
        return {};
    }

    // Everything that can still be refused, before anything changes.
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
        const auto open = open_columns.find(index);
        const auto bucket = updated.find(index);
        if (open == open_columns.end() || bucket == updated.end() || !columns.contains(aggregation.source) ||
            !payloads_fit(aggregation.column_type, open->second, bucket->second.payload))
            return {internal()};
    }
    for (const auto & [index, payload] : open_columns)
        if (!updated.contains(index)) return {internal()};

    const std::uint64_t count = rows - first_row;
    memory_arena arena;
    row_keys keys;
    if (!partition_values.empty()) {
        keys.resize(count);
        for (std::uint64_t k = 0; k < count; ++k)
            if (const auto failed = aggregation::set_from_columns(keys[k], arena, partition_values, first_row + k))
                return {failed};
    }

    if (!object.empty_open_columns()) {
        primitive::duplicate_eraser eraser;
        eraser.mode = 2;
        eraser.payloads = &open_columns;
        eraser.buckets = &updated;
        // Only the buckets of open columns take part, so that both
        // references name columns of both sets.
        for (const auto & [index, payload] : open_columns) {
            eraser.first_rows = std::max(eraser.first_rows, values_in(updated.at(index)));
            eraser.second_rows = std::max(eraser.second_rows, values_in(payload));
        }
        for (const auto & [index, payload] : open_columns) {
            const auto open_values = values_in(payload);
            const auto bucket_values = values_in(updated.at(index));
            if (open_values == 0 && bucket_values == 0) continue;
            eraser.compared.push_back(index);
            eraser.padded.push_back(index);
            if (bucket_values == eraser.first_rows) eraser.first_reference = index;
            if (open_values == eraser.second_rows) eraser.second_reference = index;
        }
        eraser.remove_duplicates();
        object.clear_open_columns();
    }

    if (!keys.empty()) {
        aggregation::row_vector order(count);
        for (std::uint64_t k = 0; k < count; ++k)
            order[k] = k;
        aggregation::sort_keys_with_rows(keys, order);
        reorder_rows(inserted, first_row, order);
    }

    const wt::nanoseconds128 newest_ns = wt::of(newest);
    const yvo::timespec cutoff = newest_ns < watermark ? yvo::timespec::null() : wt::to_timespec(newest_ns - watermark);
    if (const auto failed = insert_kind(object, std::move(inserted), first_row, count, cutoff, keys, updated))
        return {failed};
    last_time = newest;
    return {{}, true};
}

insert_outcome table_insert(window_object & object, inserted_columns && columns, updated_buckets & updated)
{
    return table_insert(object, std::move(columns), updated,
                        [](window_object & target, inserted_columns && rows, std::uint64_t first_row,
                           std::uint64_t row_count, const yvo::timespec & cutoff, const row_keys & keys,
                           updated_buckets & buckets) -> error_code {
                            switch (target.type()) {
                            case window_object_type::row:
                                return insert_rows(static_cast<row_window_object &>(target), std::move(rows),
                                                   first_row, row_count, cutoff, keys, buckets);
                            case window_object_type::time:
                                return insert_rows(static_cast<time_window_object &>(target), std::move(rows),
                                                   first_row, row_count, cutoff, keys, buckets);
                            case window_object_type::infinite:
                                return insert_rows(static_cast<infinite_window_object &>(target),
                                                   std::move(rows), first_row, row_count, cutoff, keys, buckets);
                            default: return make_error_code(error::not_implemented);
                            }
                        });
}

} // namespace yvo::kernel
