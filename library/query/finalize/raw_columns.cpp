#include "query/finalize/raw_columns.hpp"

#include "language/parse/reserved.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "records/aggregation/null_values.hpp"
#include "simd/merge.hpp"
#include "time/row_time.hpp"

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace yvo::query {
namespace {

using raw_table_rows = protocol::ts::evaluate_select_result;
using raw_chunk = protocol::ts::detail::bucket_result;

constexpr auto row_identifier_index = static_cast<kernel::ts_column_index>(-2);

// What a column reads from the chunks: its value kind, and whether it is the
// row-identifier column (int64 data turned into "bkt.{base}.index.{value}").
struct raw_column_shape
{
    yvo_query_result_value_type_t kind = yvo_query_result_none;
    kernel::ts_column_index index = 0;
    bool row_identifier = false;
};

const raw_table_rows * raw_result_of(const intermediate_results & results, const std::string & table)
{
    const auto found = results.raw_results.find(yvo::alias<>{{}, table});
    return found == results.raw_results.end() ? nullptr : &found->second;
}

std::optional<raw_column_shape> shape_of(const intermediate_results & results, const identifier & id)
{
    if (results.tables != nullptr) {
        if (const auto table = results.tables->find(yvo::alias<>{{}, id.qualifier}); table != results.tables->end()) {
            const auto & columns = table->second.table_columns.columns;
            if (const auto column = columns.find(id.name); column != columns.end()) {
                const kernel::column_info & info = column->second;
                if (info.index == row_identifier_index) return raw_column_shape{yvo_query_result_string, info.index, true};
                return raw_column_shape{kind_of_column_type(info.type), info.index, false};
            }
        }
    }
    if (id.name == reserved::identifier::rowid.name)
        return raw_column_shape{yvo_query_result_string, row_identifier_index, true};
    return std::nullopt;
}

// The chunk's values of one alternative, or null when the chunk carries none
// of that kind for every one of its rows.
template <typename Values> const Values * chunk_values(const raw_chunk & chunk, kernel::ts_column_index index)
{
    const auto found = chunk.values.find(index);
    if (found == chunk.values.end()) return nullptr;
    const auto * values = std::get_if<Values>(&found->second);
    if (values == nullptr || values->size() < chunk.offsets.size()) return nullptr;
    return values;
}

template <typename T> using chunk_vector = std::vector<T, tbb::scalable_allocator<T>>;

template <typename T>
void append_scalars(yvo::detail::result_column_storage<T> & storage, const raw_chunk & chunk,
                    kernel::ts_column_index index)
{
    const std::size_t rows = chunk.offsets.size();
    if (const auto * values = chunk_values<chunk_vector<T>>(chunk, index))
        storage.values.insert(storage.values.end(), values->begin(), values->begin() + rows);
    else
        storage.values.insert(storage.values.end(), rows, aggregation::null_value<T>());
}

void append_buffers(yvo::detail::result_column_storage<shared_buffer> & storage, const raw_chunk & chunk,
                    const raw_column_shape & shape)
{
    const std::size_t rows = chunk.offsets.size();
    if (shape.row_identifier) {
        if (const auto * ids = chunk_values<chunk_vector<std::int64_t>>(chunk, shape.index)) {
            for (std::size_t i = 0; i < rows; ++i) {
                const std::string text = fmt::format("bkt.{}.index.{}", chunk.base_time, (*ids)[i]);
                storage.values.push_back(make_shared_buffer(slice{std::string_view{text}}));
            }
            return;
        }
    } else if (const auto * bytes = chunk_values<chunk_vector<slice>>(chunk, shape.index)) {
        for (std::size_t i = 0; i < rows; ++i)
            storage.values.push_back(make_shared_buffer((*bytes)[i]));
        return;
    }
    storage.values.insert(storage.values.end(), rows, make_shared_buffer(slice{}));
}

void append_row_times(expression_context::timestamps & times, const raw_chunk & chunk)
{
    for (const std::int64_t offset : chunk.offsets)
        times.push_back(yvo::time::row_time(chunk.base_time, offset));
}

std::size_t raw_row_count(const raw_table_rows & raw) noexcept
{
    std::size_t rows = 0;
    for (const auto & chunk : raw.buckets)
        rows += chunk.offsets.size();
    return rows;
}

} // namespace

std::shared_ptr<timestamped_column> construct_timestamped_column(const intermediate_results & results,
                                                                 const identifier & id)
{
    const raw_table_rows * raw = raw_result_of(results, id.qualifier);
    if (raw == nullptr) return nullptr;
    const std::optional<raw_column_shape> shape = shape_of(results, id);
    if (!shape) return nullptr;

    auto column = std::make_shared<timestamped_column>(shape->kind, aggregation_type::none);
    column->reserve(raw_row_count(*raw));
    std::visit(
        [&](auto & storage) {
            using value_type = typename std::remove_cvref_t<decltype(storage)>::value_type;
            for (const auto & chunk : raw->buckets) {
                append_row_times(storage.timestamps, chunk);
                if constexpr (std::is_same_v<value_type, shared_buffer>)
                    append_buffers(storage, chunk, *shape);
                else if constexpr (std::is_same_v<value_type, double> || std::is_same_v<value_type, std::int64_t> ||
                                   std::is_same_v<value_type, yvo::timespec>)
                    append_scalars(storage, chunk, shape->index);
            }
        },
        column->storage);
    return column;
}

std::optional<expression_context::timestamps> table_timestamps(const intermediate_results & results,
                                                               const alias<std::string> & table)
{
    if (const raw_table_rows * raw = raw_result_of(results, table.name)) {
        expression_context::timestamps times;
        for (const auto & chunk : raw->buckets) {
            times.reserve(times.size() + chunk.offsets.size());
            append_row_times(times, chunk);
        }
        return times;
    }
    std::size_t total = 0;
    bool any = false;
    for (const auto & [function, column] : results.native_columns) {
        if (function.column.qualifier != table.name || !column) continue;
        any = true;
        total += column->size();
    }
    if (!any) return std::nullopt;
    expression_context::timestamps times;
    times.reserve(total);
    for (const auto & [function, column] : results.native_columns) {
        if (function.column.qualifier != table.name || !column) continue;
        std::visit([&times](const auto & storage) { yvo::time::merge(times, storage.timestamps); }, column->storage);
    }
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
