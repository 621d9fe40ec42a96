#pragma once

// The search of string contents on one node, the twin of the blob content
// search: a plain pattern or a regular expression, and the number of aliases
// still wanted (the 64-bit pattern of a signed count). The reply holds a
// list of search results.

#include "serialization/protocol/blob_scan.hpp"

namespace yvo::protocol::string {

using pattern_type = blob::pattern_type;

struct scan
{
    static constexpr std::uint16_t number = 165;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("string::scan");

    boost::asio::const_buffer pattern;
    std::uint64_t max_count = 0;
    std::uint8_t type = 0;
};

} // namespace yvo::protocol::string

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::string::scan, pattern, max_count, type)
