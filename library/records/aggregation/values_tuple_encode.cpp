#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/values_tuple_format.hpp"
#include "records/tables/memory_arena.hpp"

#include <cstring>
#include <limits>
#include <optional>

namespace yvo::aggregation {
namespace {

// The encoded size of one value with its tag; none for the arrays.
std::optional<std::uint64_t> encoded_size(const key_value & value) noexcept
{
    switch (value.index()) {
    case 0:
        return 1;
    case 1:
        return 33;
    case 2:
    case 3:
        return 9;
    case 4: {
        const shared_buffer & bytes = std::get<shared_buffer>(value);
        return 5 + ((bytes && bytes->begin() && bytes->end()) ? std::uint64_t{bytes->size()} : 0);
    }
    case 5:
        return 17;
    default:
        return std::nullopt;
    }
}

std::uint8_t * write_value(std::uint8_t * at, const key_value & value) noexcept
{
    *at++ = static_cast<std::uint8_t>(value.index());
    switch (value.index()) {
    case 1: {
        const auto & range = std::get<time::interval>(value);
        at = tuple_format::store(at, range.begin.tv_sec);
        at = tuple_format::store(at, range.begin.tv_nsec);
        at = tuple_format::store(at, range.end.tv_sec);
        return tuple_format::store(at, range.end.tv_nsec);
    }
    case 2:
        return tuple_format::store(at, std::get<std::int64_t>(value));
    case 3:
        return tuple_format::store(at, std::get<double>(value));
    case 4: {
        const shared_buffer & bytes = std::get<shared_buffer>(value);
        const bool has_bytes = bytes && bytes->begin() && bytes->end();
        const auto n = has_bytes ? static_cast<std::uint32_t>(bytes->size()) : std::uint32_t{0};
        at = tuple_format::store(at, n);
        if (n != 0) std::memcpy(at, bytes->data(), n);
        return at + n;
    }
    case 5: {
        const auto & t = std::get<yvo::timespec>(value);
        at = tuple_format::store(at, t.tv_sec);
        return tuple_format::store(at, t.tv_nsec);
    }
    default:
        return at;
    }
}

} // namespace

values_tuple::encode_status values_tuple::set_values(memory_arena & arena, const key_values & values)
{
    if (values.size() > std::numeric_limits<std::uint8_t>::max()) return encode_status::too_many_values;
    std::uint64_t total = header_size;
    for (const key_value & value : values) {
        const auto size = encoded_size(value);
        if (!size) return encode_status::unencodable_value;
        total += *size;
        if (total > std::numeric_limits<std::uint32_t>::max()) return encode_status::too_long;
    }
    std::uint8_t * const bytes = arena.allocate(static_cast<std::size_t>(total));
    std::uint8_t * at = tuple_format::store(bytes, static_cast<std::uint32_t>(total));
    *at++ = static_cast<std::uint8_t>(values.size());
    for (const key_value & value : values)
        at = write_value(at, value);
    bytes_ = bytes;
    return encode_status::ok;
}

} // namespace yvo::aggregation
