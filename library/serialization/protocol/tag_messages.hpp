#pragma once

// The tag root insert: an entry of the given type (a tag, 5) under the
// tag's alias. The link insert is tag::leaf_insert (entry_messages.hpp).

#include "serialization/protocol/entry_messages.hpp"

namespace yvo::protocol::placeholder {

using put = name_byte_message<message_id<150, payload_kind("placeholder::put")>>;

} // namespace yvo::protocol::placeholder
