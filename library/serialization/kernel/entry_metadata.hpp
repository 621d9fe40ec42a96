#pragma once

#include "records/entries/entry_type.hpp"
#include "serialization/uuid.hpp"
#include "util/buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::kernel {

// What a node tells about one stored entry. `aux_byte`, `aux_word` and the
// identity parts of the stamps are carried as received, never interpreted.
struct entry_metadata
{
    // Normally ends with the alias's terminating zero byte.
    yvo::buffer alias;
    std::uint64_t size = 0;
    std::uint8_t aux_byte = 0;
    // Their time words are the modification and expiry times.
    yvo::uuid last_modification;
    yvo::uuid expiry;
    // Stays undefined when decoding stops before it.
    entry_type type = entry_type::undefined;
    std::uint32_t aux_word = 0;

    // The state before a fetch: empty alias, zero fields and stamps, type undefined.
    void clear() noexcept
    {
        alias = yvo::buffer{};
        size = 0;
        aux_byte = 0;
        last_modification = {};
        expiry = {};
        type = entry_type::undefined;
        aux_word = 0;
    }
};

// One stored version of an entry: the fields of entry_metadata after the
// alias. Members are laid out stamps first; the wire order is that of
// entry_metadata.
struct version_metadata
{
    yvo::uuid last_modification;
    yvo::uuid expiry;
    std::uint64_t size = 0;
    std::uint32_t aux_word = 0xFFFFFFFF;
    std::uint8_t aux_byte = 3;
    entry_type type = entry_type::undefined;
};

// The alias and type of one entry, as searches keep them.
struct search_result
{
    yvo::buffer alias;
    entry_type type = entry_type::undefined;
};

} // namespace yvo::kernel

BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::entry_metadata, alias, size, aux_byte, last_modification, expiry, type,
                          aux_word)
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::version_metadata, size, aux_byte, last_modification, expiry, type,
                          aux_word)
