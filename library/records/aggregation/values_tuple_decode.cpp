#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/values_tuple_format.hpp"

namespace yvo::aggregation {
namespace {

using namespace tuple_format;

slice payload_of(const value_view & view) noexcept
{
    return {view.payload, view.size};
}

template <typename Value> data_point<Value> single_point(Value value)
{
    return {yvo::timespec::null(), std::move(value), 1};
}

} // namespace

bool values_tuple::deserialize_next(partial_result & result, const std::uint8_t *& cursor,
                                    std::uint32_t & left)
{
    if (left == 0) return false;
    // An interval is no point: it is refused by its tag alone, and its 32
    // bytes are not read.
    if (*cursor == tag_interval) {
        ++cursor;
        --left;
        result = invalid_result{};
        return true;
    }
    const auto view = step(cursor, left);
    if (!view) return false;
    switch (view->tag) {
    case tag_none:
        result = empty_result{};
        break;
    case tag_int64:
        result = single_point(load<std::int64_t>(view->payload));
        break;
    case tag_double:
        result = single_point(load<double>(view->payload));
        break;
    case tag_bytes:
        result = single_point(make_shared_buffer(payload_of(*view)));
        break;
    case tag_timestamp:
        result = single_point(load_timespec(view->payload));
        break;
    }
    return true;
}

bool values_tuple::deserialize_next(key_value & value, const std::uint8_t *& cursor, std::uint32_t & left)
{
    const auto view = step(cursor, left);
    if (!view) return false;
    switch (view->tag) {
    case tag_none:
        value.emplace<0>();
        break;
    case tag_interval:
        value.emplace<1>(time::interval{load_timespec(view->payload), load_timespec(view->payload + 16)});
        break;
    case tag_int64:
        value.emplace<2>(load<std::int64_t>(view->payload));
        break;
    case tag_double:
        value.emplace<3>(load<double>(view->payload));
        break;
    case tag_bytes:
        value.emplace<4>(make_shared_buffer(payload_of(*view)));
        break;
    case tag_timestamp:
        value.emplace<5>(load_timespec(view->payload));
        break;
    }
    return true;
}

bool values_tuple::deserialize_next(key_values & values, const std::uint8_t *& cursor, std::uint32_t & left)
{
    key_value value;
    if (!deserialize_next(value, cursor, left)) return false;
    values.push_back(std::move(value));
    return true;
}

} // namespace yvo::aggregation
