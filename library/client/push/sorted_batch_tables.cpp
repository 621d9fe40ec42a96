#include "client/push/sorted_batch_tables.hpp"

#include <algorithm>
#include <numeric>

namespace yvo::client {

namespace {

bool earlier(const yvo_timespec_t & a, const yvo_timespec_t & b) noexcept
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool in_order(const yvo_exp_batch_push_table_t & table) noexcept
{
    const auto & data = table.data;
    if (data.row_count < 2 || data.timestamps == nullptr) return true;
    for (std::size_t k = 1; k < data.row_count; ++k)
        if (earlier(data.timestamps[k], data.timestamps[k - 1])) return false;
    return true;
}

// Writes the values of `source` in the order of `positions` to the next free
// run of `pool` and returns that run.
template <typename T>
const T * permute(const void * source, const std::vector<std::size_t> & positions, std::vector<T> & pool,
                  std::size_t & next)
{
    const auto * values = static_cast<const T *>(source);
    T * run = pool.data() + next;
    for (std::size_t k = 0; k < positions.size(); ++k)
        run[k] = values[positions[k]];
    next += positions.size();
    return run;
}

} // namespace

void sorted_batch_tables::reserve(std::span<const yvo_exp_batch_push_table_t> tables,
                                  std::span<const bool> sorted)
{
    std::size_t columns = 0;
    std::size_t per_type[5] = {};
    std::size_t timespecs = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (sorted[i]) continue;
        const auto & data = tables[i].data;
        columns += data.column_count;
        timespecs += data.row_count;
        for (std::size_t c = 0; c < data.column_count; ++c) {
            const auto type = static_cast<std::int32_t>(data.columns[c].data_type);
            if (type >= 0 && type < 5) per_type[type] += data.row_count;
        }
    }
    tables_.resize(tables.size());
    columns_.resize(columns);
    doubles_.resize(per_type[yvo_ts_column_double]);
    blobs_.resize(per_type[yvo_ts_column_blob]);
    int64s_.resize(per_type[yvo_ts_column_int64]);
    timespecs_.resize(timespecs + per_type[yvo_ts_column_timestamp]);
    strings_.resize(per_type[yvo_ts_column_string]);
}

void sorted_batch_tables::copy_info(std::span<const yvo_exp_batch_push_table_t> tables,
                                    std::span<const bool> sorted)
{
    std::size_t next = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        tables_[i] = tables[i];
        if (sorted[i]) continue;
        const auto & data = tables[i].data;
        std::copy_n(data.columns, data.column_count, columns_.data() + next);
        tables_[i].data.columns = columns_.data() + next;
        next += data.column_count;
    }
}

void sorted_batch_tables::copy_sort_data(std::span<const yvo_exp_batch_push_table_t> tables,
                                         std::span<const bool> sorted)
{
    std::vector<std::size_t> positions;
    std::size_t next_double = 0, next_blob = 0, next_int64 = 0, next_timespec = 0, next_string = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (sorted[i]) continue;
        const auto & data = tables[i].data;
        positions.resize(data.row_count);
        std::iota(positions.begin(), positions.end(), std::size_t{0});
        std::stable_sort(
            positions.begin(), positions.end(),
            [ts = data.timestamps](std::size_t a, std::size_t b) { return earlier(ts[a], ts[b]); });
        auto & copy = tables_[i].data;
        copy.timestamps = permute(data.timestamps, positions, timespecs_, next_timespec);
        auto * columns = const_cast<yvo_exp_batch_push_column_t *>(copy.columns);
        for (std::size_t c = 0; c < data.column_count; ++c) {
            auto & column = columns[c];
            switch (static_cast<std::int32_t>(column.data_type)) {
            case yvo_ts_column_double:
                column.data = permute(column.data, positions, doubles_, next_double);
                break;
            case yvo_ts_column_blob:
                column.data = permute(column.data, positions, blobs_, next_blob);
                break;
            case yvo_ts_column_int64:
                column.data = permute(column.data, positions, int64s_, next_int64);
                break;
            case yvo_ts_column_timestamp:
                column.data = permute(column.data, positions, timespecs_, next_timespec);
                break;
            case yvo_ts_column_string:
                column.data = permute(column.data, positions, strings_, next_string);
                break;
            default:
                // Only types with a value width reach here (checked before).
                break;
            }
        }
    }
}

std::optional<sorted_batch_tables> sort_tables(std::span<const yvo_exp_batch_push_table_t> tables)
{
    std::vector<char> in_order_flags(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i)
        in_order_flags[i] = in_order(tables[i]) ? 1 : 0;
    return sort_tables(tables, in_order_flags);
}

std::optional<sorted_batch_tables> sort_tables(std::span<const yvo_exp_batch_push_table_t> tables,
                                               std::span<const char> in_order)
{
    if (tables.empty()) return std::nullopt;
    if (std::all_of(in_order.begin(), in_order.end(), [](char flag) { return flag != 0; }))
        return std::nullopt;
    const std::unique_ptr<bool[]> sorted{new bool[tables.size()]};
    for (std::size_t i = 0; i < tables.size(); ++i)
        sorted[i] = in_order[i] != 0;
    const std::span<const bool> view{sorted.get(), tables.size()};
    sorted_batch_tables result;
    result.reserve(tables, view);
    result.copy_info(tables, view);
    result.copy_sort_data(tables, view);
    return result;
}

} // namespace yvo::client
