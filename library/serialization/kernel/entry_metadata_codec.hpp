#pragma once

// The wire forms of entry_metadata and version_metadata are their fields in
// wire order (the records' Fusion adaptation): byte string alias (entry
// metadata only), LEB128 size, raw byte, two uuids, raw type byte, LEB128
// 32-bit word. Decoding stops at the first failing field; the fields read
// before it keep their new values and those after it their old ones.

#include "serialization/buffer_codec.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "serialization/kernel/entry_type_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/uuid_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
