#pragma once

// The codecs of the keyed value maps: the generic map codec over data keys
// and the values' own codecs (a shared buffer behind 0x04 or 0x80, 8-byte
// doubles and integers, timestamps as two LEB128 patterns, window objects
// behind their kind byte).

#include "serialization/buffer_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/kernel/data_key_codec.hpp"
#include "serialization/kernel/keyed_value_maps.hpp"
#include "serialization/kernel/window_object_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
