#pragma once

// The string messages whose fields go beyond the shapes of
// entry_messages.hpp: the same layouts as the blob merge and partial
// compare-and-swap, under their own numbers.

#include "serialization/protocol/blob_messages.hpp"

namespace yvo::protocol::string {

using merge = merge_message<message_id<163, payload_kind("string::merge")>>;
using compare_and_swap_partial =
    compare_and_swap_partial_message<message_id<166, payload_kind("string::compare_and_swap_partial")>>;

} // namespace yvo::protocol::string
