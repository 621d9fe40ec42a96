#include "query/runner/arrow_result.hpp"

#include "time/time_text.hpp"
#include "util/arrow/builders.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace yvo::query {

namespace {

using arrow::array_data;
using arrow::bytes_builder;
using arrow::fixed_width_builder;
using arrow::list_builder;
using arrow::status_code;
using arrow::status_error;

// The kinds of values a column holds, as the stored schemas number them.
enum class value_column : int
{
    double_ = 0,
    blob = 1,
    int64 = 2,
    timestamp = 3,
    string = 4,
};

[[noreturn]] void raise_arrow_error(const status_error & status)
{
    const yvo_error_t code =
        status.code() == status_code::out_of_memory ? yvo_e_no_memory_local : yvo_e_internal_local;
    throw api_arrow_exception(code, log::level::error, "Arrow error: {}", status.what());
}

[[noreturn]] void refuse_mixed_kinds(yvo_query_result_value_type_t kind, yvo_query_result_value_type_t found)
{
    throw api_exception(yvo_e_internal_local, log::level::error,
                        "Got different types in the same query column ({} and {})", kind, found);
}

bool is_null_timestamp(const yvo_timespec_t & t) noexcept
{
    constexpr std::int64_t null_field = std::numeric_limits<std::int64_t>::min();
    return t.tv_sec == null_field && t.tv_nsec == null_field;
}

// Nanoseconds since the epoch, computed in 128 bits: a time outside the
// int64 range fails in either direction, with the text Arrow gives it.
std::int64_t make_arrow_value(const yvo_timespec_t & t)
{
    const __int128 nanoseconds = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    if (nanoseconds > std::numeric_limits<std::int64_t>::max() || nanoseconds < std::numeric_limits<std::int64_t>::min())
        raise_arrow_error(status_error(
            status_code::invalid,
            fmt::format("Could not store YVO timestamp {} in Arrow timestamp (an int64) : overflows after {}",
                        util::detail::to_datetime(t),
                        fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", 2262, 4, 11, 23, 47, 16, 0))));
    return static_cast<std::int64_t>(nanoseconds);
}

const yvo_point_result_t & result_cell_at(yvo_point_result_t * const * rows, std::size_t row, std::size_t column) noexcept
{
    return rows[row][column];
}

template <typename T> T payload_as(const yvo_point_result_t & cell) noexcept
{
    return std::bit_cast<T>(cell.payload[0]);
}

// The byte lengths of every valued cell of the column, for one reservation.
std::size_t column_byte_total(yvo_point_result_t * const * rows, std::size_t row_count, std::size_t column)
{
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < row_count; ++r) {
        const auto & cell = result_cell_at(rows, r, column);
        if (cell.type != yvo_query_result_none) bytes += static_cast<std::size_t>(cell.payload[1]);
    }
    return bytes;
}

// A column of scalar cells of kind `kind`.
template <value_column K>
std::shared_ptr<array_data> build_arrow_array(yvo_point_result_t * const * rows, std::size_t row_count,
                                              std::size_t column, yvo_query_result_value_type_t kind)
{
    const auto append_all = [&](auto & builder, auto && append) {
        for (std::size_t r = 0; r < row_count; ++r) {
            const yvo_point_result_t & cell = result_cell_at(rows, r, column);
            if (cell.type == yvo_query_result_none)
                builder.append_null();
            else if (cell.type != kind)
                refuse_mixed_kinds(kind, cell.type);
            else
                append(builder, cell);
        }
        return builder.finish();
    };
    if constexpr (K == value_column::double_) {
        fixed_width_builder<double> builder{"g"};
        builder.reserve(row_count);
        return append_all(builder, [](auto & b, const yvo_point_result_t & cell) { b.append(payload_as<double>(cell)); });
    } else if constexpr (K == value_column::int64) {
        fixed_width_builder<std::int64_t> builder{"l"};
        builder.reserve(row_count);
        return append_all(builder,
                          [](auto & b, const yvo_point_result_t & cell) { b.append(payload_as<std::int64_t>(cell)); });
    } else if constexpr (K == value_column::timestamp) {
        fixed_width_builder<std::int64_t> builder{"tsn:"};
        builder.reserve(row_count);
        return append_all(builder, [](auto & b, const yvo_point_result_t & cell) {
            const yvo_timespec_t t{static_cast<std::int64_t>(cell.payload[0]), static_cast<std::int64_t>(cell.payload[1])};
            if (is_null_timestamp(t))
                b.append_null();
            else
                b.append(make_arrow_value(t));
        });
    } else {
        bytes_builder builder{K == value_column::blob ? "z" : "u"};
        builder.reserve(row_count, column_byte_total(rows, row_count, column));
        return append_all(builder, [](auto & b, const yvo_point_result_t & cell) {
            b.append(reinterpret_cast<const void *>(cell.payload[0]), static_cast<std::size_t>(cell.payload[1]));
        });
    }
}

// The element builder of a list column, and how one element goes in: the
// element's own null marker is a null element.
template <value_column K> auto make_element_builder()
{
    if constexpr (K == value_column::double_)
        return fixed_width_builder<double>{"g"};
    else if constexpr (K == value_column::int64)
        return fixed_width_builder<std::int64_t>{"l"};
    else if constexpr (K == value_column::timestamp)
        return fixed_width_builder<std::int64_t>{"tsn:"};
    else
        return bytes_builder{K == value_column::blob ? "z" : "u"};
}

template <value_column K> void append_elements(auto & builder, const yvo_point_result_t & cell)
{
    const std::size_t count = static_cast<std::size_t>(cell.payload[1]);
    const void * first = reinterpret_cast<const void *>(cell.payload[0]);
    if (count == 0 || first == nullptr) return;
    if constexpr (K == value_column::double_) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double value = static_cast<const double *>(first)[i];
            if (std::isnan(value)) builder.append_null(); else builder.append(value);
        }
    } else if constexpr (K == value_column::int64) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t value = static_cast<const std::int64_t *>(first)[i];
            if (value == std::numeric_limits<std::int64_t>::min()) builder.append_null(); else builder.append(value);
        }
    } else if constexpr (K == value_column::timestamp) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const yvo_timespec_t & value = static_cast<const yvo_timespec_t *>(first)[i];
            if (is_null_timestamp(value)) builder.append_null(); else builder.append(make_arrow_value(value));
        }
    } else {
        // Blobs and strings are both a data pointer and a length.
        static_assert(sizeof(yvo_blob_t) == sizeof(yvo_string_t));
        const auto * elements = static_cast<const yvo_blob_t *>(first);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (elements[i].content != nullptr) bytes += elements[i].content_length;
        builder.reserve(count, bytes);
        for (std::size_t i = 0; i < count; ++i) {
            if (elements[i].content == nullptr || elements[i].content_length == 0)
                builder.append_null();
            else
                builder.append(elements[i].content, elements[i].content_length);
        }
    }
}

// A column of array cells: one valid list per row (an empty one for a NULL
// cell).
template <value_column K>
std::shared_ptr<array_data> build_arrow_array_accum(yvo_point_result_t * const * rows, std::size_t row_count,
                                                    std::size_t column, yvo_query_result_value_type_t kind)
{
    list_builder builder{make_element_builder<K>()};
    builder.reserve(row_count);
    for (std::size_t r = 0; r < row_count; ++r) {
        builder.append_list();
        const yvo_point_result_t & cell = result_cell_at(rows, r, column);
        if (cell.type == yvo_query_result_none) continue;
        if (cell.type != kind) refuse_mixed_kinds(kind, cell.type);
        append_elements<K>(builder.child(), cell);
    }
    return builder.finish();
}

std::shared_ptr<array_data> build_column(const yvo_query_result_t & table, std::size_t column)
{
    yvo_point_result_t * const * rows = table.rows;
    const std::size_t row_count = table.row_count;
    std::size_t first = 0;
    while (first < row_count && result_cell_at(rows, first, column).type == yvo_query_result_none) ++first;
    if (first == row_count) return arrow::make_null_array(static_cast<std::int64_t>(row_count == 0 ? 1 : row_count));

    const yvo_query_result_value_type_t kind = result_cell_at(rows, first, column).type;
    switch (kind) {
    case yvo_query_result_double: return build_arrow_array<value_column::double_>(rows, row_count, column, kind);
    case yvo_query_result_blob: return build_arrow_array<value_column::blob>(rows, row_count, column, kind);
    case yvo_query_result_int64:
    case yvo_query_result_count: return build_arrow_array<value_column::int64>(rows, row_count, column, kind);
    case yvo_query_result_timestamp: return build_arrow_array<value_column::timestamp>(rows, row_count, column, kind);
    case yvo_query_result_string: return build_arrow_array<value_column::string>(rows, row_count, column, kind);
    case yvo_query_result_array_double:
        return build_arrow_array_accum<value_column::double_>(rows, row_count, column, kind);
    case yvo_query_result_array_int64:
        return build_arrow_array_accum<value_column::int64>(rows, row_count, column, kind);
    case yvo_query_result_array_blob:
        return build_arrow_array_accum<value_column::blob>(rows, row_count, column, kind);
    case yvo_query_result_array_timestamp:
        return build_arrow_array_accum<value_column::timestamp>(rows, row_count, column, kind);
    case yvo_query_result_array_string:
        return build_arrow_array_accum<value_column::string>(rows, row_count, column, kind);
    default:
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got unsupported type in a query column ({})",
                            kind);
    }
}

std::string exported_column_name(const yvo_query_result_t & table, std::size_t column)
{
    const char * name = table.column_names == nullptr ? nullptr : table.column_names[column].data;
    return name == nullptr ? std::string{} : std::string{name};
}

} // namespace

query_arrow_result::query_arrow_result(std::size_t column_count)
{
    if (column_count == 0) return;
    _columns = std::make_unique<yvo_arrow_column_t[]>(column_count);
    _view.columns = _columns.get();
    _view.column_count = column_count;
}

query_arrow_result::~query_arrow_result()
{
    for (std::size_t c = 0; c < _view.column_count; ++c) {
        yvo_arrow_column_t & column = _columns[c];
        if (column.schema.release != nullptr) column.schema.release(&column.schema);
        if (column.array.release != nullptr) column.array.release(&column.array);
    }
}

std::unique_ptr<query_arrow_result> query_to_arrow_result(const yvo_query_result_t & table)
{
    auto result = std::make_unique<query_arrow_result>(table.column_count);
    try {
        for (std::size_t c = 0; c < table.column_count; ++c) {
            const auto data = build_column(table, c);
            yvo_arrow_column_t & out = result->column(c);
            arrow::export_field(*data, exported_column_name(table, c), out.schema);
            arrow::export_array(data, out.array);
        }
    } catch (const status_error & status) {
        raise_arrow_error(status);
    }
    return result;
}

} // namespace yvo::query
