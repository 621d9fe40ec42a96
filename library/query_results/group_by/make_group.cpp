#include "query_results/group_by/make_group.hpp"

#include "errors/api_exception.hpp"
#include "records/aggregation/values_tuple_format.hpp"

#include <algorithm>

namespace yvo::query {
namespace {

// Scalar values are copied and buffers shared; then the cursor steps to the
// next row. An array stands as an array value, which the encoder refuses.
aggregation::key_value take_key_value(column_cursor & cursor)
{
    return std::visit(
        [](auto & at) -> aggregation::key_value {
            using value_type = typename std::remove_cvref_t<decltype(at)>::value_type;
            aggregation::key_value value;
            if constexpr (std::is_constructible_v<aggregation::key_value, const value_type &>)
                value = *at;
            else
                value = aggregation::shared_array<double>{};
            ++at;
            return value;
        },
        cursor);
}

[[noreturn]] void refuse_key(aggregation::values_tuple::encode_status status, std::size_t columns)
{
    using status_t = aggregation::values_tuple::encode_status;
    switch (status) {
    case status_t::too_many_values:
        throw api_exception(yvo_e_invalid_query, log::level::error,
                            "cannot group by {} columns: at most 255 key columns are supported", columns);
    case status_t::too_long:
        throw api_exception(yvo_e_invalid_query, log::level::error,
                            "cannot group by a key longer than 4294967295 bytes");
    default:
        throw api_exception(yvo_e_invalid_query, log::level::error, "cannot group by an array column");
    }
}

} // namespace

aggregation::values_tuple make_group(memory_arena & arena, const group_clause & clause,
                                     column_iterators & keys)
{
    aggregation::values_tuple tuple;
    if (clause.columns.empty()) return tuple;
    aggregation::key_values values;
    if (keys.begins.size() > 3) values.reserve(keys.begins.size());
    for (column_cursor & cursor : keys.begins)
        values.push_back(take_key_value(cursor));
    const auto status = tuple.set_values(arena, values);
    if (status != aggregation::values_tuple::encode_status::ok) refuse_key(status, values.size());
    return tuple;
}

bool has_fixed_width_keys(const group_clause & clause, const column_iterators & keys) noexcept
{
    if (clause.columns.empty() || keys.begins.empty() || keys.begins.size() > most_fixed_keys) return false;
    return std::ranges::all_of(keys.begins, [](const column_cursor & cursor) {
        return std::holds_alternative<column_cursor_of<std::int64_t>>(cursor) ||
               std::holds_alternative<column_cursor_of<double>>(cursor) ||
               std::holds_alternative<column_cursor_of<yvo::timespec>>(cursor);
    });
}

aggregation::values_tuple make_fixed_group(std::uint8_t * bytes, column_iterators & keys) noexcept
{
    namespace format = aggregation::tuple_format;
    std::uint8_t * at = bytes + aggregation::values_tuple::header_size;
    for (column_cursor & cursor : keys.begins) {
        if (auto * ints = std::get_if<column_cursor_of<std::int64_t>>(&cursor)) {
            *at++ = format::tag_int64;
            at = format::store(at, **ints);
            ++*ints;
        } else if (auto * doubles = std::get_if<column_cursor_of<double>>(&cursor)) {
            *at++ = format::tag_double;
            at = format::store(at, **doubles);
            ++*doubles;
        } else {
            auto & times = *std::get_if<column_cursor_of<yvo::timespec>>(&cursor);
            *at++ = format::tag_timestamp;
            at = format::store(at, (*times).tv_sec);
            at = format::store(at, (*times).tv_nsec);
            ++times;
        }
    }
    format::store(bytes, static_cast<std::uint32_t>(at - bytes));
    bytes[4] = static_cast<std::uint8_t>(keys.begins.size());
    return aggregation::values_tuple::view_written(bytes);
}

} // namespace yvo::query
