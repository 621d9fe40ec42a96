#pragma once

// The disk space one table takes on a node: the table's alias bytes
// (terminating zero included; nothing for an empty alias).

#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"

namespace yvo::protocol::ts {

using disk_usage = name_message<message_id<131, payload_kind("ts::disk_usage")>>;

} // namespace yvo::protocol::ts
