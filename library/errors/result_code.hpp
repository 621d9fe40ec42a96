#pragma once

#include <yvo/error.h>

namespace yvo::client {

// Bits 28 to 31 of a code: who reported it.
constexpr yvo_error_origin_t error_origin(yvo_error_t code) noexcept
{
    return code & 0xF0000000u;
}

// A failure is a code that is not 0 and whose severity bits (24 to 27) are not
// 0; informational codes report outcomes.
constexpr bool is_failure(yvo_error_t code) noexcept
{
    return code != yvo_e_ok && (code & 0x0F000000u) != 0;
}

} // namespace yvo::client
