#include "query/finalize/arrow_result.hpp"

#include "formats/arrow/builders.hpp"
#include "time/time_text.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace yvo::query {

namespace {

using formats::arrow::array_data;
using formats::arrow::bytes_builder;
using formats::arrow::fixed_width_builder;
using formats::arrow::list_builder;
using formats::arrow::status_code;
using formats::arrow::status_error;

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
    if (nanoseconds > std::numeric_limits<std::int64_t>::max() ||
        nanoseconds < std::numeric_limits<std::int64_t>::min())
        raise_arrow_error(status_error(
            status_code::invalid,
            fmt::format("Could not store YVO timestamp {} in Arrow timestamp (an int64) : overflows after {}",
                        util::detail::to_datetime(t),
                        fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}", 2262, 4, 11, 23, 47,
                                    16, 0))));
    return static_cast<std::int64_t>(nanoseconds);
}

template <typename T> T payload_word_as(const yvo_point_result_t & cell) noexcept
{
    return std::bit_cast<T>(cell.payload[0]);
}

// The builder of a column's values, or of a list column's elements.
template <value_column K> auto make_arrow_value_builder()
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

// The elements of an array cell: each element's own null marker (NaN, the
// smallest int64, the null timestamp, no bytes) is a null element.
template <value_column K> void append_arrow_elements(auto & builder, const yvo_point_result_t & cell)
{
    const std::size_t count = static_cast<std::size_t>(cell.payload[1]);
    const void * first = reinterpret_cast<const void *>(cell.payload[0]);
    if (count == 0 || first == nullptr) return;
    if constexpr (K == value_column::double_) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double value = static_cast<const double *>(first)[i];
            if (std::isnan(value))
                builder.append_null();
            else
                builder.append(value);
        }
    } else if constexpr (K == value_column::int64) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t value = static_cast<const std::int64_t *>(first)[i];
            if (value == std::numeric_limits<std::int64_t>::min())
                builder.append_null();
            else
                builder.append(value);
        }
    } else if constexpr (K == value_column::timestamp) {
        builder.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const yvo_timespec_t & value = static_cast<const yvo_timespec_t *>(first)[i];
            if (is_null_timestamp(value))
                builder.append_null();
            else
                builder.append(make_arrow_value(value));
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

// The conversion of one column, fed its cells row by row: a NULL cell, a
// value of the column's kind, or a refusal of any other kind.
class arrow_column_converter
{
  public:
    explicit arrow_column_converter(yvo_query_result_value_type_t kind) noexcept : kind_{kind} {}
    virtual ~arrow_column_converter() = default;

    void append(const yvo_point_result_t & cell)
    {
        if (cell.type == yvo_query_result_none)
            append_none();
        else if (cell.type != kind_)
            refuse_mixed_kinds(kind_, cell.type);
        else
            append_value(cell);
    }

    virtual std::shared_ptr<array_data> finish() = 0;

  private:
    virtual void append_none() = 0;
    virtual void append_value(const yvo_point_result_t & cell) = 0;

    yvo_query_result_value_type_t kind_;
};

// Scalar cells: NULL cells are null slots; the values stay as they are (a
// NaN, the smallest int64 and an empty byte string are values), but the null
// timestamp is a null slot.
template <value_column K> class arrow_scalar_converter final : public arrow_column_converter
{
  public:
    arrow_scalar_converter(yvo_query_result_value_type_t kind, std::size_t rows, std::size_t bytes)
        : arrow_column_converter{kind}
    {
        if constexpr (K == value_column::blob || K == value_column::string)
            builder_.reserve(rows, bytes);
        else
            builder_.reserve(rows);
    }

    std::shared_ptr<array_data> finish() override { return builder_.finish(); }

  private:
    void append_none() override { builder_.append_null(); }

    void append_value(const yvo_point_result_t & cell) override
    {
        if constexpr (K == value_column::double_) {
            builder_.append(payload_word_as<double>(cell));
        } else if constexpr (K == value_column::int64) {
            builder_.append(payload_word_as<std::int64_t>(cell));
        } else if constexpr (K == value_column::timestamp) {
            const yvo_timespec_t t{static_cast<std::int64_t>(cell.payload[0]),
                                   static_cast<std::int64_t>(cell.payload[1])};
            if (is_null_timestamp(t))
                builder_.append_null();
            else
                builder_.append(make_arrow_value(t));
        } else {
            builder_.append(reinterpret_cast<const void *>(cell.payload[0]),
                            static_cast<std::size_t>(cell.payload[1]));
        }
    }

    decltype(make_arrow_value_builder<K>()) builder_ = make_arrow_value_builder<K>();
};

// Array cells: one valid list per row, empty for a NULL cell.
template <value_column K> class arrow_list_converter final : public arrow_column_converter
{
  public:
    arrow_list_converter(yvo_query_result_value_type_t kind, std::size_t rows) : arrow_column_converter{kind}
    {
        builder_.reserve(rows);
    }

    std::shared_ptr<array_data> finish() override { return builder_.finish(); }

  private:
    void append_none() override { builder_.append_list(); }

    void append_value(const yvo_point_result_t & cell) override
    {
        builder_.append_list();
        append_arrow_elements<K>(builder_.child(), cell);
    }

    list_builder<decltype(make_arrow_value_builder<K>())> builder_{make_arrow_value_builder<K>()};
};

// The converter of a column whose first valued cell is of `kind`; a kind
// outside 0 to 10 is refused.
std::unique_ptr<arrow_column_converter> make_arrow_converter(yvo_query_result_value_type_t kind,
                                                             std::size_t rows, std::size_t bytes)
{
    switch (kind) {
    case yvo_query_result_double:
        return std::make_unique<arrow_scalar_converter<value_column::double_>>(kind, rows, bytes);
    case yvo_query_result_blob:
        return std::make_unique<arrow_scalar_converter<value_column::blob>>(kind, rows, bytes);
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return std::make_unique<arrow_scalar_converter<value_column::int64>>(kind, rows, bytes);
    case yvo_query_result_timestamp:
        return std::make_unique<arrow_scalar_converter<value_column::timestamp>>(kind, rows, bytes);
    case yvo_query_result_string:
        return std::make_unique<arrow_scalar_converter<value_column::string>>(kind, rows, bytes);
    case yvo_query_result_array_double:
        return std::make_unique<arrow_list_converter<value_column::double_>>(kind, rows);
    case yvo_query_result_array_int64:
        return std::make_unique<arrow_list_converter<value_column::int64>>(kind, rows);
    case yvo_query_result_array_blob:
        return std::make_unique<arrow_list_converter<value_column::blob>>(kind, rows);
    case yvo_query_result_array_timestamp:
        return std::make_unique<arrow_list_converter<value_column::timestamp>>(kind, rows);
    case yvo_query_result_array_string:
        return std::make_unique<arrow_list_converter<value_column::string>>(kind, rows);
    default:
        throw api_exception(yvo_e_invalid_argument, log::level::error,
                            "Got unsupported type in a query column ({})", kind);
    }
}

// What one pass over the rows finds of each column: the kind of its first
// valued cell (none when it has none) and the bytes its blob and string
// cells hold, for one reservation.
struct arrow_column_survey
{
    std::vector<yvo_query_result_value_type_t> kinds;
    std::vector<std::size_t> bytes;
};

arrow_column_survey survey_arrow_columns(const yvo_query_result_t & table)
{
    arrow_column_survey survey{
        std::vector<yvo_query_result_value_type_t>(table.column_count, yvo_query_result_none),
        std::vector<std::size_t>(table.column_count, 0)};
    for (std::size_t r = 0; r < table.row_count; ++r) {
        const yvo_point_result_t * row = table.rows[r];
        for (std::size_t c = 0; c < table.column_count; ++c) {
            const yvo_point_result_t & cell = row[c];
            if (survey.kinds[c] == yvo_query_result_none) survey.kinds[c] = cell.type;
            if (cell.type == yvo_query_result_blob || cell.type == yvo_query_result_string)
                survey.bytes[c] += static_cast<std::size_t>(cell.payload[1]);
        }
    }
    return survey;
}

// Builds every column in one more pass over the rows, so that each row is
// read once. The failure reported is the one a column-by-column conversion
// would meet first: that of the lowest column that fails; once a column
// failed, only the columns before it are carried on.
std::vector<std::shared_ptr<array_data>>
build_arrow_columns(const yvo_query_result_t & table, std::span<const yvo_query_result_value_type_t> kinds)
{
    const std::size_t count = table.column_count;
    arrow_column_survey survey = survey_arrow_columns(table);
    // A column without a value takes the kind its statement gave it.
    if (kinds.size() == count)
        for (std::size_t c = 0; c < count; ++c)
            if (survey.kinds[c] == yvo_query_result_none) survey.kinds[c] = kinds[c];
    std::vector<std::unique_ptr<arrow_column_converter>> converters(count);
    std::size_t limit = count;
    std::exception_ptr failure;
    const auto fail = [&](std::size_t column) {
        failure = std::current_exception();
        limit = column;
    };
    for (std::size_t c = 0; c < limit; ++c) {
        if (survey.kinds[c] == yvo_query_result_none) continue;
        try {
            converters[c] = make_arrow_converter(survey.kinds[c], table.row_count, survey.bytes[c]);
        } catch (...) {
            fail(c);
        }
    }
    std::size_t r = 0;
    std::size_t c = 0;
    while (r < table.row_count && limit > 0) {
        try {
            for (; r < table.row_count; ++r, c = 0) {
                const yvo_point_result_t * row = table.rows[r];
                for (; c < limit; ++c)
                    if (converters[c]) converters[c]->append(row[c]);
            }
        } catch (...) {
            fail(c);
            ++r;
            c = 0;
        }
    }
    if (failure) std::rethrow_exception(failure);

    std::vector<std::shared_ptr<array_data>> arrays(count);
    const auto null_length = static_cast<std::int64_t>(table.row_count);
    for (std::size_t column = 0; column < count; ++column)
        arrays[column] =
            converters[column] ? converters[column]->finish() : formats::arrow::make_null_array(null_length);
    return arrays;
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
    columns_ = std::make_unique<yvo_arrow_column_t[]>(column_count);
    view_->columns = columns_.get();
    view_->column_count = column_count;
}

query_arrow_result::~query_arrow_result()
{
    for (std::size_t c = 0; c < view_->column_count; ++c) {
        yvo_arrow_column_t & column = columns_[c];
        if (column.schema.release != nullptr) column.schema.release(&column.schema);
        if (column.array.release != nullptr) column.array.release(&column.array);
    }
}

std::unique_ptr<query_arrow_result>
query_to_arrow_result(const yvo_query_result_t & table, std::span<const yvo_query_result_value_type_t> kinds)
{
    auto result = std::make_unique<query_arrow_result>(table.column_count);
    try {
        const auto arrays = build_arrow_columns(table, kinds);
        for (std::size_t c = 0; c < table.column_count; ++c) {
            yvo_arrow_column_t & out = result->column(c);
            formats::arrow::export_field(*arrays[c], exported_column_name(table, c), out.schema);
            formats::arrow::export_array(arrays[c], out.array);
        }
    } catch (const status_error & status) {
        raise_arrow_error(status);
    }
    return result;
}

} // namespace yvo::query
