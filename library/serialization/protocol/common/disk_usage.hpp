#pragma once

// The bytes one entry occupies, asked of its owner: the entry's name bytes
// (terminating zero included; nothing for an empty name). The reply is the
// entry's type byte, then the size as LEB128.

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"

namespace yvo::protocol::common {

using disk_usage = name_message<message_id<19, payload_kind("common::disk_usage")>>;

} // namespace yvo::protocol::common
