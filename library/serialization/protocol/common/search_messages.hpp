#pragma once

// The alias searches every node answers for its own entries: by entry type,
// by prefix or suffix, by prefix and suffix together, and the count of
// entries by affix. Offsets are 0 for a plain search; the search flag is the
// caller's and goes to the nodes unchanged. Search replies hold a list of
// search results (serialization/kernel/search_result.hpp).

#include "serialization/bool_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <vector>

namespace yvo::protocol::common {

// 1 prefix, 2 suffix.
enum class affix_kind : std::uint8_t
{
    prefix = 1,
    suffix = 2,
};

struct get_by_type
{
    static constexpr std::uint16_t number = 18;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::get_by_type");

    std::uint8_t entry_type = 0;
    std::uint64_t offset = 0;
    std::uint64_t max_count = 0;
    bool search = true;
};

struct get_by_affix
{
    static constexpr std::uint16_t number = 10;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::get_by_affix");

    boost::asio::const_buffer affix;
    std::uint8_t affix_type = 1;
    std::uint64_t offset = 0;
    std::uint64_t max_count = 0;
    bool search = false;
};

struct get_by_prefix_suffix
{
    static constexpr std::uint16_t number = 102;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::get_by_prefix_suffix");

    boost::asio::const_buffer prefix;
    boost::asio::const_buffer suffix;
    std::uint8_t affix_type = 1;
    std::uint64_t offset = 0;
    std::uint64_t max_count = 0;
    bool search = true;
};

// Counts the node's entries by affix, up to the maximum cardinality; the
// count comes back as the result's value.
struct count_by_affix
{
    static constexpr std::uint16_t number = 15;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::count_by_affix");

    boost::asio::const_buffer affix;
    std::uint8_t affix_type = 1;
    std::uint64_t max_cardinality = 0;
    bool flag = false;
    bool approximate = false;
};

} // namespace yvo::protocol::common

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::get_by_type, entry_type, offset, max_count, search)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::get_by_affix, affix, affix_type, offset, max_count, search)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::get_by_prefix_suffix, prefix, suffix, affix_type, offset,
                          max_count, search)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::count_by_affix, affix, affix_type, max_cardinality, flag,
                          approximate)
