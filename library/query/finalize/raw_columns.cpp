#include "query/finalize/raw_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/raw_chunks.hpp"
#include "records/aggregation/null_values.hpp"
#include "simd/merge.hpp"
#include "time/row_time.hpp"
#include "util/row_pieces.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>
#include <limits>
#include <string_view>

namespace yvo::query {
namespace {

// A chunk's offsets read as their row times, for a vector to construct them
// in place: no zero fill first, no room check per row. The rows of a chunk
// come in time order, so the cursor divides once a second instead of once a
// row; it only remembers the last second it found, so any copy of the
// iterator reads right times too.
class chunk_row_times
{
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = yvo::timespec;
    using difference_type = std::ptrdiff_t;
    using pointer = const yvo::timespec *;
    using reference = yvo::timespec;

    chunk_row_times(const raw_rows::chunk & chunk, std::size_t row) noexcept
        : offsets_{chunk.offsets.data()}, row_{row}, cursor_{chunk.base_time}
    {
    }

    yvo::timespec operator*() const noexcept { return cursor_.at(offsets_[row_]); }
    chunk_row_times & operator++() noexcept
    {
        ++row_;
        return *this;
    }
    chunk_row_times operator++(int) noexcept
    {
        chunk_row_times before = *this;
        ++row_;
        return before;
    }
    friend bool operator==(const chunk_row_times & a, const chunk_row_times & b) noexcept
    {
        return a.row_ == b.row_;
    }

  private:
    const std::int64_t * offsets_;
    std::size_t row_;
    mutable yvo::time::row_time_cursor cursor_;
};

// The chunk's row times after those already in `times`.
void append_row_times(expression_context::timestamps & times, const raw_rows::chunk & chunk)
{
    times.insert(times.end(), chunk_row_times{chunk, 0}, chunk_row_times{chunk, chunk.offsets.size()});
}

template <typename T>
void append_scalars(yvo::detail::result_column_storage<T> & storage, const raw_rows::chunk & chunk,
                    kernel::ts_column_index index)
{
    const std::size_t rows = chunk.offsets.size();
    if (const auto * values = raw_rows::chunk_values<raw_rows::chunk_vector<T>>(chunk, index))
        storage.values.insert(storage.values.end(), values->begin(), values->begin() + rows);
    else
        storage.values.insert(storage.values.end(), rows, aggregation::null_value<T>());
}

void append_buffers(yvo::detail::result_column_storage<shared_buffer> & storage,
                    const raw_rows::chunk & chunk, const raw_rows::column_shape & shape)
{
    const std::size_t rows = chunk.offsets.size();
    if (shape.row_identifier) {
        if (const auto * ids =
                raw_rows::chunk_values<raw_rows::chunk_vector<std::int64_t>>(chunk, shape.index)) {
            for (std::size_t i = 0; i < rows; ++i) {
                const std::string text = fmt::format("bkt.{}.index.{}", chunk.base_time, (*ids)[i]);
                storage.values.push_back(make_shared_buffer(slice{std::string_view{text}}));
            }
            return;
        }
    } else if (const auto * bytes =
                   raw_rows::chunk_values<raw_rows::chunk_vector<slice>>(chunk, shape.index)) {
        for (std::size_t i = 0; i < rows; ++i)
            storage.values.push_back(make_shared_buffer((*bytes)[i]));
        return;
    }
    storage.values.insert(storage.values.end(), rows, make_shared_buffer(slice{}));
}

} // namespace

std::shared_ptr<timestamped_column> construct_timestamped_column(const intermediate_results & results,
                                                                 const identifier & id)
{
    const raw_rows::table_rows * raw = raw_rows::rows_of(results, id.qualifier);
    if (raw == nullptr) return nullptr;
    const std::optional<raw_rows::column_shape> shape = raw_rows::shape_of(results, id);
    if (!shape) return nullptr;

    auto column = std::make_shared<timestamped_column>(shape->kind, aggregation_type::none);
    const std::size_t rows = raw_rows::row_count(*raw);
    column->reserve(rows);
    // The row times and the values fill two vectors: side by side, the
    // column takes about the time of its row times alone.
    std::visit(
        [&](auto & storage) {
            using value_type = typename std::remove_cvref_t<decltype(storage)>::value_type;
            util::for_each_task(2, rows, [&](std::size_t task) {
                for (const auto & chunk : raw->buckets) {
                    if (task == 0)
                        append_row_times(storage.timestamps, chunk);
                    else if constexpr (std::is_same_v<value_type, shared_buffer>)
                        append_buffers(storage, chunk, *shape);
                    else if constexpr (std::is_same_v<value_type, double> ||
                                       std::is_same_v<value_type, std::int64_t> ||
                                       std::is_same_v<value_type, yvo::timespec>)
                        append_scalars(storage, chunk, shape->index);
                }
            });
        },
        column->storage);
    return column;
}

const std::vector<native_function> * columns_by_table::columns_of(const result_column_map & columns,
                                                                  const std::string & table)
{
    if (!made_ || indexed_ != columns.size()) {
        keys_.clear();
        for (const auto & [function, column] : columns)
            keys_[function.column.qualifier].push_back(function);
        indexed_ = columns.size();
        made_ = true;
    }
    const auto found = keys_.find(table);
    return found == keys_.end() ? nullptr : &found->second;
}

std::optional<expression_context::timestamps> table_timestamps(const intermediate_results & results,
                                                               const alias<std::string> & table,
                                                               columns_by_table & index)
{
    return table_timestamps(results, results.native_columns, results.sparse_pivoted, table, index);
}

std::optional<expression_context::timestamps>
table_timestamps(const intermediate_results & results, const result_column_map & columns,
                 const sparse_columns & pivoted, const alias<std::string> & table, columns_by_table & index)
{
    if (const raw_rows::table_rows * raw = raw_rows::rows_of(results, table.name)) {
        expression_context::timestamps times;
        times.reserve(raw_rows::row_count(*raw));
        for (const auto & chunk : raw->buckets)
            append_row_times(times, chunk);
        return times;
    }
    // PIVOT's columns all stand on, or are laid out on, one timeline: the
    // union of their times.
    if (!pivoted.empty() && table.name == reserved::table::multitables.name)
        return expression_context::timestamps(pivoted.times->begin(), pivoted.times->end());
    const std::vector<native_function> * keys = index.columns_of(columns, table.name);
    if (keys == nullptr) return std::nullopt;
    std::vector<const timestamped_column *> table_columns;
    std::size_t total = 0;
    for (const native_function & key : *keys) {
        const auto found = columns.find(key);
        if (found == columns.end() || !found->second) continue;
        table_columns.push_back(found->second.get());
        total += found->second->size();
    }
    if (table_columns.empty()) return std::nullopt;
    expression_context::timestamps times;
    times.reserve(total);
    for (const timestamped_column * column : table_columns)
        std::visit([&times](const auto & storage) { yvo::time::merge(times, storage.timestamps); },
                   column->storage);
    return times;
}

void construct_timestamped_columns(intermediate_results & results)
{
    if (results.tables != nullptr && !results.raw_results.empty()) {
        for (const auto & [key, table] : *results.tables) {
            for (const auto & [function, use] : table.native_functions) {
                native_function plain{aggregation_type::none, function.column};
                if (results.native_columns.contains(plain)) continue;
                if (auto column = construct_timestamped_column(results, plain.column))
                    results.native_columns.emplace(std::move(plain), std::move(column));
            }
        }
    }
    results.raw_results.clear();
}

} // namespace yvo::query
