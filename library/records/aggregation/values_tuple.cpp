#include "records/aggregation/values_tuple.hpp"

#include "records/aggregation/values_tuple_format.hpp"
#include "records/tables/memory_arena.hpp"

#include <xxhash.h>

#include <cstring>
#include <limits>

namespace yvo::aggregation {
namespace {

using tuple_format::load;

// Exactly one well-formed tuple: a length field equal to the size and N
// values that use every byte after the header.
bool is_whole_tuple(slice bytes) noexcept
{
    if (bytes.begin() == nullptr || bytes.end() == nullptr || bytes.end() < bytes.begin()) return false;
    const std::size_t size = bytes.size();
    if (size < values_tuple::header_size || size > std::numeric_limits<std::uint32_t>::max()) return false;
    if (load<std::uint32_t>(bytes.data()) != size) return false;
    const std::uint8_t count = bytes[4];
    const std::uint8_t * cursor = bytes.data() + values_tuple::header_size;
    std::uint32_t left = static_cast<std::uint32_t>(size) - values_tuple::header_size;
    for (unsigned i = 0; i < count; ++i)
        if (!tuple_format::step(cursor, left)) return false;
    return left == 0;
}

// Copies a tuple of `length` bytes into the arena.
const std::uint8_t * copy_into(memory_arena & arena, const std::uint8_t * bytes, std::uint32_t length)
{
    std::uint8_t * copy = arena.allocate(length);
    std::memcpy(copy, bytes, length);
    return copy;
}

} // namespace

bool values_tuple::check_next(const std::uint8_t *& cursor, std::uint32_t & left) noexcept
{
    return tuple_format::step(cursor, left).has_value();
}

bool values_tuple::adopt(slice bytes) noexcept
{
    if (!is_whole_tuple(bytes)) return false;
    bytes_ = bytes[4] == 0 ? nullptr : bytes.data();
    return true;
}

bool values_tuple::adopt(memory_arena & arena, slice bytes)
{
    if (!is_whole_tuple(bytes)) return false;
    bytes_ = copy_into(arena, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return true;
}

std::uint32_t values_tuple::length() const noexcept
{
    return empty() ? 0 : load<std::uint32_t>(bytes_);
}

std::uint8_t values_tuple::count() const noexcept
{
    return empty() ? 0 : bytes_[4];
}

bool values_tuple::valid() const noexcept
{
    if (empty()) return true;
    const std::uint32_t total = length();
    const unsigned values = count();
    // The format asks for at least five bytes per value, so a tuple of two or
    // more bare tags is not valid here even though it adopts and decodes.
    if (total < header_size || total < header_size * values) return false;
    const std::uint8_t * cursor = bytes_ + header_size;
    std::uint32_t left = total - header_size;
    for (unsigned i = 0; i < values; ++i)
        if (!check_next(cursor, left)) return false;
    return true;
}

bool values_tuple::get(key_values & values) const
{
    values.clear();
    if (empty() || count() == 0) return true;
    if (length() < header_size) return false;
    values.reserve(count());
    const std::uint8_t * cursor = bytes_ + header_size;
    std::uint32_t left = length() - header_size;
    for (unsigned i = 0, n = count(); i < n; ++i)
        if (!deserialize_next(values, cursor, left)) return false;
    return left == 0;
}

bool operator==(values_tuple left, values_tuple right) noexcept
{
    if (left.empty() || right.empty()) return left.empty() && right.empty();
    // Keys of one partition often share their bytes.
    if (left.data() == right.data()) return true;
    const std::uint32_t length = left.length();
    return length == right.length() && std::memcmp(left.data(), right.data(), length) == 0;
}

std::size_t values_tuple_hasher::operator()(values_tuple tuple) const noexcept
{
    return static_cast<std::size_t>(XXH3_64bits(tuple.data(), tuple.length()));
}

values_tuple clone_values_tuple(memory_arena & arena, values_tuple tuple)
{
    values_tuple copy;
    if (tuple.empty() || tuple.length() == 0) return copy;
    copy.bytes_ = copy_into(arena, tuple.bytes_, tuple.length());
    return copy;
}

} // namespace yvo::aggregation
