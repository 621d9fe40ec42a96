#pragma once

#include "client/entries/entry_value_codec.hpp"

#include <yvo/operation.h>

namespace yvo::client {

// Writes a tagged value that carries no bytes into a get-entry result: 1
// integer, 10 double, 11 timestamp, -1 for nothing. Byte values are left to
// the caller, which decides how their copy is made and tracked; it returns
// false for them and writes nothing.
inline bool write_scalar_entry_value(yvo_operation_get_entry_t & out, const entry_value & value) noexcept
{
    switch (value.kind) {
    case entry_value::bytes:
        return false;
    case entry_value::integer:
        out.entry_type = yvo_entry_integer;
        out.int_value = value.integer_value;
        return true;
    case entry_value::floating:
        out.entry_type = static_cast<yvo_entry_type_t>(10);
        out.double_value = value.double_value;
        return true;
    case entry_value::timestamp:
        out.entry_type = static_cast<yvo_entry_type_t>(11);
        out.timestamp_value = {value.time_value.tv_sec, value.time_value.tv_nsec};
        return true;
    default:
        out.entry_type = yvo_entry_uninitialized;
        return true;
    }
}

} // namespace yvo::client
