#pragma once

// The blob messages whose fields go beyond the shapes of entry_messages.hpp:
// a merge at an offset, and a compare-and-swap of the bytes from an offset
// on.

#include "serialization/bool_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"

namespace yvo::protocol {

// The content written at an offset, what follows cut off or kept.
template <typename Id> struct merge_message : Id
{
    boost::asio::const_buffer name;
    boost::asio::const_buffer content;
    std::uint64_t offset = 0;
    bool truncate = false;
    yvo::timespec expiry;
};

template <typename Id> struct compare_and_swap_partial_message : Id
{
    boost::asio::const_buffer name;
    boost::asio::const_buffer new_content;
    boost::asio::const_buffer comparand;
    std::uint64_t offset = 0;
    yvo::timespec expiry;
};

namespace blob {
using merge = merge_message<message_id<33, payload_kind("blob::merge")>>;
using compare_and_swap_partial =
    compare_and_swap_partial_message<message_id<36, payload_kind("blob::compare_and_swap_partial")>>;
} // namespace blob

} // namespace yvo::protocol

BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::merge_message)(Id), name, content, offset, truncate,
                              expiry)
BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::compare_and_swap_partial_message)(Id), name, new_content,
                              comparand, offset, expiry)
