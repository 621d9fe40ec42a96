#pragma once

// A data key's wire form is its fields in declaration order (the record's
// Fusion adaptation); the first failing field ends the decoding and leaves
// the later fields as they were.

#include "records/tables/data_key.hpp"
#include "serialization/buffer_codec.hpp"
#include "serialization/id_codec.hpp"
#include "serialization/record_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
