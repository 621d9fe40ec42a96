#include "readgen/read_cells.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace yvo::readgen {

namespace {

constexpr std::int64_t flat_int64_null = std::numeric_limits<std::int64_t>::min();

template <typename T> T element(const void * buffer, std::size_t index) noexcept
{
    T value;
    std::memcpy(&value, static_cast<const char *>(buffer) + index * sizeof(T), sizeof(T));
    return value;
}

bool valid_slot(const ArrowArray & array, std::size_t index) noexcept
{
    if (array.n_buffers == 0 || array.buffers[0] == nullptr) return true;
    const auto bit = static_cast<std::size_t>(array.offset) + index;
    return (static_cast<const std::uint8_t *>(array.buffers[0])[bit / 8] >> (bit % 8)) & 1;
}

yvo_timespec_t from_nanoseconds(std::int64_t ns) noexcept
{
    std::int64_t seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        seconds -= 1;
    }
    return {seconds, rest};
}

} // namespace

cell flat_cell(const yvo_exp_batch_push_column_t & column, std::size_t row)
{
    switch (column.data_type) {
    case yvo_ts_column_double: {
        const double value = static_cast<const double *>(column.data)[row];
        if (std::isnan(value)) return {};
        return value;
    }
    case yvo_ts_column_int64: {
        const std::int64_t value = static_cast<const std::int64_t *>(column.data)[row];
        if (value == flat_int64_null) return {};
        return value;
    }
    case yvo_ts_column_timestamp: {
        const yvo_timespec_t value = static_cast<const yvo_timespec_t *>(column.data)[row];
        if (value.tv_sec == flat_int64_null && value.tv_nsec == flat_int64_null) return {};
        return value;
    }
    case yvo_ts_column_blob: {
        const yvo_blob_t value = static_cast<const yvo_blob_t *>(column.data)[row];
        // A missing value is no address; an address of no bytes is what a
        // reader must not hand out (reader.h).
        if (value.content == nullptr && value.content_length == 0) return {};
        if (value.content_length == 0) return std::string{"<an address with no bytes>"};
        return std::string(static_cast<const char *>(value.content), value.content_length);
    }
    default: {
        const yvo_string_t value = static_cast<const yvo_string_t *>(column.data)[row];
        if (value.data == nullptr && value.length == 0) return {};
        if (value.length == 0) return std::string{"<an address with no bytes>"};
        return std::string(value.data, value.length);
    }
    }
}

cell result_cell(const yvo_point_result_t & value)
{
    switch (value.type) {
    case yvo_query_result_none:
        return {};
    case yvo_query_result_double: {
        double d;
        std::memcpy(&d, &value.payload[0], sizeof d);
        return d;
    }
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return static_cast<std::int64_t>(value.payload[0]);
    case yvo_query_result_timestamp:
        return yvo_timespec_t{static_cast<std::int64_t>(value.payload[0]),
                              static_cast<std::int64_t>(value.payload[1])};
    case yvo_query_result_blob:
    case yvo_query_result_string:
        return std::string(reinterpret_cast<const char *>(value.payload[0]),
                           static_cast<std::size_t>(value.payload[1]));
    default:
        return std::string{fmt::format("<a cell of kind {}>", value.type)};
    }
}

void append_arrow_cells(const ArrowSchema & schema, const ArrowArray & array, std::vector<cell> & into,
                        std::string & failure)
{
    const std::string_view format = schema.format == nullptr ? "" : schema.format;
    const auto length = static_cast<std::size_t>(array.length);
    const auto offset = static_cast<std::size_t>(array.offset);
    std::size_t nulls = 0;
    for (std::size_t r = 0; r < length; ++r) {
        if (format == "n" || !valid_slot(array, r)) {
            ++nulls;
            into.emplace_back();
            continue;
        }
        const std::size_t at = offset + r;
        if (format == "g")
            into.emplace_back(element<double>(array.buffers[1], at));
        else if (format == "l")
            into.emplace_back(element<std::int64_t>(array.buffers[1], at));
        else if (format == "tsn:")
            into.emplace_back(from_nanoseconds(element<std::int64_t>(array.buffers[1], at)));
        else if (format == "u" || format == "z") {
            const auto begin = element<std::int32_t>(array.buffers[1], at);
            const auto end = element<std::int32_t>(array.buffers[1], at + 1);
            into.emplace_back(std::string(static_cast<const char *>(array.buffers[2]) + begin,
                                          static_cast<std::size_t>(end - begin)));
        } else {
            failure = fmt::format("an Arrow column '{}' of format '{}'", schema.name, format);
            return;
        }
    }
    if (static_cast<std::int64_t>(nulls) != array.null_count && array.null_count != -1)
        failure = fmt::format("Arrow column '{}' counts {} nulls and holds {}", schema.name, array.null_count,
                              nulls);
}

} // namespace yvo::readgen
