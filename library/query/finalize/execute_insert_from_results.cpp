#include "query/finalize/execute_insert_from_results.hpp"

#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/transactional_push.hpp"
#include "query/finalize/finalize_results.hpp"
#include "query/finalize/table_lookup_stage.hpp"
#include "query/statement/row_ordering.hpp"
#include "records/entries/alias.hpp"
#include "util/stable_partial_sort.hpp"

#include <yvo/batch_push.h>
#include <yvo/query_result.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using int64_storage = yvo::detail::result_column_storage<std::int64_t>;
using double_storage = yvo::detail::result_column_storage<double>;
using buffer_storage = yvo::detail::result_column_storage<shared_buffer>;
using timestamp_storage = yvo::detail::result_column_storage<yvo::timespec>;

// Timestamps go to the push in place: the library's point in time has the
// flat interface's layout.
static_assert(sizeof(yvo::timespec) == sizeof(yvo_timespec_t) && std::is_standard_layout_v<yvo::timespec> &&
              offsetof(yvo::timespec, tv_sec) == offsetof(yvo_timespec_t, tv_sec) &&
              offsetof(yvo::timespec, tv_nsec) == offsetof(yvo_timespec_t, tv_nsec));

const yvo_timespec_t * as_flat_times(const yvo::timespec * times) noexcept
{
    return reinterpret_cast<const yvo_timespec_t *>(times);
}

std::size_t points_of(const client_function_column & column) noexcept
{
    return column.column ? column.column->size() : 0;
}

// The cell ORDER BY compares for one row of a column: NULL (of no kind)
// for each kind's missing value, the empty string and blob included.
yvo_point_result_t order_point(const timestamped_column & column, std::size_t row) noexcept
{
    const yvo_query_result_value_type_t kind = column.value_type;
    constexpr yvo_point_result_t null_point{yvo_query_result_none, {0, 0}};
    return std::visit(
        [&](const auto & storage) -> yvo_point_result_t {
            using value = typename std::remove_cvref_t<decltype(storage)>::value_type;
            const value & held = storage.values[row];
            if constexpr (std::is_same_v<value, std::int64_t>) {
                if (held == std::numeric_limits<std::int64_t>::min()) return null_point;
                return {kind, {static_cast<std::uint64_t>(held), 0}};
            } else if constexpr (std::is_same_v<value, double>) {
                if (std::isnan(held)) return null_point;
                yvo_point_result_t point{kind, {0, 0}};
                std::memcpy(&point.payload[0], &held, sizeof held);
                return point;
            } else if constexpr (std::is_same_v<value, shared_buffer>) {
                if (!held || held->size() == 0) return null_point;
                return {kind, {reinterpret_cast<std::uint64_t>(held->data()), held->size()}};
            } else if constexpr (std::is_same_v<value, yvo::timespec>) {
                if (held.is_null()) return null_point;
                return {kind,
                        {static_cast<std::uint64_t>(held.tv_sec), static_cast<std::uint64_t>(held.tv_nsec)}};
            } else {
                // Arrays compare equal among themselves.
                if (!held) return null_point;
                return {kind, {0, 0}};
            }
        },
        column.storage);
}

// The item's column, copied first when someone else holds it too: the
// finalized columns may be the statement's own result columns, which the
// rows of the statement are built from again.
timestamped_column & own_column(client_function_column & item)
{
    if (item.column.use_count() > 1) item.column = std::make_shared<timestamped_column>(*item.column);
    return *item.column;
}

// Keeps the points [offset, offset + limit) of a column (limit 0: to the end).
void cut_points(timestamped_column & column, std::uint64_t offset, std::uint64_t limit)
{
    std::visit(
        [&](auto & storage) {
            const std::size_t n = storage.size();
            const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, n));
            const std::size_t kept =
                limit == 0 ? n - first : static_cast<std::size_t>(std::min<std::uint64_t>(limit, n - first));
            storage.timestamps.erase(storage.timestamps.begin() + static_cast<std::ptrdiff_t>(first + kept),
                                     storage.timestamps.end());
            storage.values.erase(storage.values.begin() + static_cast<std::ptrdiff_t>(first + kept),
                                 storage.values.end());
            storage.timestamps.erase(storage.timestamps.begin(),
                                     storage.timestamps.begin() + static_cast<std::ptrdiff_t>(first));
            storage.values.erase(storage.values.begin(),
                                 storage.values.begin() + static_cast<std::ptrdiff_t>(first));
        },
        column.storage);
}

// The push records of one source table; they point into the result columns,
// which outlive the push.
struct push_columns
{
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<yvo_blob_t> buffers;
    const yvo_timespec_t * timestamps = nullptr;
};

// Fills the records of the columns to push; a code when a column cannot be
// pushed.
yvo_error_t build_push_columns(std::span<const client_function_column> columns,
                               const select_result_info & info, bool timestamped, push_columns & out)
{
    out.columns.reserve(info.value_column_count);
    out.buffers.resize(info.buffer_value_count);
    std::size_t next_buffer = 0;
    for (std::size_t at = 0; at < columns.size(); ++at) {
        const client_function_column & item = columns[at];
        if (at == info.table_position) continue;
        if (at == info.timestamp_position) {
            if (!timestamped) continue;
            const auto * times =
                item.column ? std::get_if<timestamp_storage>(&item.column->storage) : nullptr;
            if (times == nullptr) return yvo_e_invalid_query;
            // Every row needs its time.
            if (times->size() != info.row_count) return yvo_e_internal_local;
            out.timestamps = as_flat_times(times->values.data());
            continue;
        }
        if (item.function.hidden) continue;
        // A column of another length would be read past its end, or leave
        // rows without a value.
        if (points_of(item) != info.row_count) return yvo_e_internal_local;
        yvo_exp_batch_push_column_t pushed{output_name(item).c_str(), yvo_ts_column_double, nullptr};
        const yvo_error_t code = std::visit(
            [&](const auto & storage) -> yvo_error_t {
                using value = typename std::remove_cvref_t<decltype(storage)>::value_type;
                if constexpr (std::is_same_v<value, std::int64_t>) {
                    pushed.data_type = yvo_ts_column_int64;
                    pushed.data = storage.values.data();
                } else if constexpr (std::is_same_v<value, double>) {
                    pushed.data_type = yvo_ts_column_double;
                    pushed.data = storage.values.data();
                } else if constexpr (std::is_same_v<value, yvo::timespec>) {
                    pushed.data_type = yvo_ts_column_timestamp;
                    pushed.data = as_flat_times(storage.values.data());
                } else if constexpr (std::is_same_v<value, shared_buffer>) {
                    pushed.data_type = item.column->value_type == yvo_query_result_blob
                                           ? yvo_ts_column_blob
                                           : yvo_ts_column_string;
                    yvo_blob_t * records = out.buffers.data() + next_buffer;
                    for (std::size_t row = 0; row < storage.size(); ++row) {
                        const shared_buffer & held = storage.values[row];
                        records[row] = held && held->data() != nullptr
                                           ? yvo_blob_t{held->data(), held->size()}
                                           : yvo_blob_t{nullptr, 0};
                    }
                    next_buffer += storage.size();
                    pushed.data = records;
                } else {
                    return yvo_e_not_implemented;
                }
                return yvo_e_ok;
            },
            item.column->storage);
        if (code != yvo_e_ok) return code;
        out.columns.push_back(pushed);
    }
    return yvo_e_ok;
}

} // namespace

const std::string & output_name(const client_function_column & column) noexcept
{
    return column.function.alias.empty() ? column.function.text : column.function.alias;
}

select_result_info collect_result_info(std::span<const client_function_column> columns)
{
    select_result_info info;
    const std::size_t n = columns.size();
    info.table_position = n;
    info.timestamp_position = n;
    info.row_count = n == 0 ? 0 : points_of(columns.front());
    info.value_column_count = n;
    for (std::size_t at = 0; at < n; ++at) {
        const client_function_column & item = columns[at];
        const std::string & name = output_name(item);
        if (info.table_position == n && name == reserved::identifier::table.name) {
            info.table_position = at;
            --info.value_column_count;
        } else if (info.timestamp_position == n && name == reserved::identifier::timestamp.name) {
            info.timestamp_position = at;
            --info.value_column_count;
        }
        if (item.column && std::holds_alternative<buffer_storage>(item.column->storage))
            info.buffer_value_count += item.column->size();
    }
    return info;
}

yvo_error_t sort_select_result(std::vector<client_function_column> & columns, std::size_t rows,
                               std::span<const order_stmt> order, std::uint64_t offset, std::uint64_t limit)
{
    if (!order.empty()) {
        // Every column moves by the same permutation, so every one must hold
        // the rows it orders.
        for (const client_function_column & item : columns)
            if (points_of(item) != rows) return yvo_e_internal_local;
        for (const order_stmt & item : order)
            if (item.column >= columns.size() || !columns[item.column].column) return yvo_e_internal_local;

        // The cells of the order columns, row by row.
        std::vector<yvo_point_result_t> cells(rows * order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            const timestamped_column & column = *columns[order[k].column].column;
            for (std::size_t row = 0; row < rows; ++row)
                cells[row * order.size() + k] = order_point(column, row);
        }
        // The row items refer to the cells by their own position.
        std::vector<order_stmt> by_cell(order.begin(), order.end());
        for (std::size_t k = 0; k < by_cell.size(); ++k)
            by_cell[k].column = k;
        std::vector<std::size_t> permutation(rows);
        std::iota(permutation.begin(), permutation.end(), std::size_t{0});
        const std::size_t width = order.size();
        // Past OFFSET and LIMIT nothing is written, and nothing need be in
        // order.
        const bool cut = limit != 0 && offset < rows && limit < rows - offset;
        util::stable_partial_sort(std::span<std::size_t>{permutation}, cut ? offset + limit : rows,
                                  [&](std::size_t a, std::size_t b) {
                                      return compare_rows({cells.data() + a * width, width},
                                                          {cells.data() + b * width, width}, by_cell);
                                  });
        for (client_function_column & item : columns)
            own_column(item).apply_permutation(permutation);
    }
    if (offset != 0 || limit != 0)
        for (client_function_column & item : columns)
            if (item.column) cut_points(own_column(item), offset, limit);
    return yvo_e_ok;
}

yvo_error_t execute_insert_from_results::insert_select_result(std::vector<client_function_column> & columns,
                                                              bool timestamped)
{
    if (columns.empty() || points_of(columns.front()) == 0) return yvo_e_ok;
    const std::span<const order_stmt> order = results_.order_by == nullptr
                                                  ? std::span<const order_stmt>{}
                                                  : std::span<const order_stmt>{*results_.order_by};
    if (const yvo_error_t code = sort_select_result(columns, points_of(columns.front()), order,
                                                    results_.row_offset, results_.row_limit);
        code != yvo_e_ok)
        return code;

    const select_result_info info = collect_result_info(columns);
    if (info.value_column_count == 0 || info.row_count == 0) return yvo_e_ok;
    if (timestamped && info.timestamp_position == columns.size()) return yvo_e_invalid_argument;

    push_columns pushed;
    if (const yvo_error_t code = build_push_columns(columns, info, timestamped, pushed); code != yvo_e_ok)
        return code;
    return push_table_transactionally(
        client_, request_.target.c_str(),
        {info.row_count, pushed.columns.size(), pushed.timestamps, pushed.columns.data()}, results_.errors);
}

yvo_error_t execute_insert_from_results::execute()
{
    const auto [schema, fetched] =
        client_.ts_get_table_info(make_alias(request_.target), client::read_from_cache::yes);
    if (client::is_failure(fetched)) return fetched;
    const bool timestamped = kernel::has_timestamp_index(schema->table_flags);
    if (timestamped) {
        const auto * names = results_.column_names;
        if (names == nullptr || names->empty() ||
            std::ranges::find(*names, reserved::identifier::timestamp.name) == names->end())
            return yvo_e_invalid_argument;
    }

    static const client::transaction_token no_token{};
    const client::transaction_token & token = results_.token != nullptr ? *results_.token : no_token;
    if (const yvo_error_t code = apply_table_lookups(results_, client_, token); client::is_failure(code))
        return code;
    // The rows are written as the instants they were read at: the handle's
    // zone is for the result table the program reads.
    auto finalized = finalize_results(results_, client_, token);
    if (!finalized) return finalized.error();
    // The rows are pushed as they are: PIVOT's columns laid out.
    lay_out_items(*finalized);

    for (auto & [table, columns] : *finalized) {
        const yvo_error_t code = insert_select_result(columns, timestamped);
        if (client::is_failure(code)) return code;
    }
    return yvo_e_ok;
}

} // namespace yvo::query
