#include "records/entries/entry_type_mapping.hpp"

#include <cstdint>

namespace yvo::client {

namespace {

// The numbers that both sides share and pass through unchanged.
bool is_shared_number(std::uint32_t value) noexcept
{
    return (value >= 10 && value <= 12) || (value >= 20 && value <= 24) || (value >= 30 && value <= 34) ||
           value == 50;
}

} // namespace

kernel::entry_type map_entry_type(yvo_entry_type_t type) noexcept
{
    using kernel::entry_type;
    const auto value = static_cast<std::uint32_t>(type);
    switch (value) {
    case 0:
        return entry_type::blob;
    case 1:
        return entry_type::integer;
    case 2:
        return entry_type::hset;
    case 3:
        return entry_type::tag;
    case 4:
        return entry_type::deque;
    case 5:
        return entry_type::stream;
    case 6:
        return entry_type::ts;
    default:
        return is_shared_number(value) ? static_cast<entry_type>(value) : entry_type::undefined;
    }
}

yvo_entry_type_t map_entry_type(kernel::entry_type type) noexcept
{
    using kernel::entry_type;
    switch (type) {
    case entry_type::blob:
        return yvo_entry_blob;
    case entry_type::integer:
        return yvo_entry_integer;
    case entry_type::hset:
    case entry_type::hset_leaf:
        return yvo_entry_hset;
    case entry_type::tag:
    case entry_type::tag_leaf:
        return yvo_entry_tag;
    case entry_type::deque:
    case entry_type::deque_leaf:
        return yvo_entry_deque;
    case entry_type::stream:
        return yvo_entry_stream;
    case entry_type::ts:
        return yvo_entry_ts;
    default:
        const auto value = static_cast<std::uint32_t>(type);
        return is_shared_number(value) ? static_cast<yvo_entry_type_t>(value) : yvo_entry_uninitialized;
    }
}

} // namespace yvo::client
