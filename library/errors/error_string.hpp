#pragma once

#include <yvo/error.h>

namespace yvo::client {

// The English text of a flat-interface code: static, never null, never freed.
// Codes without a text of their own fall back to the text of their origin.
const char * error_string(yvo_error_t code) noexcept;

} // namespace yvo::client
