#pragma once

// Values of string and symbol columns inside aggregates: the text as a shared
// buffer, null when absent. Two kinds so that an aggregate remembers which
// column kind its text came from.

#include "util/shared_buffer.hpp"

namespace yvo::aggregation {

struct string_result
{
    shared_buffer value;
};

struct symbol_result
{
    shared_buffer value;
};

} // namespace yvo::aggregation
