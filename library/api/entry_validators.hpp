#pragma once

// The argument checks of the entry functions beyond the shared validators:
// aliases with or without the reserved-name check, byte spans and output
// pointers that are reset as soon as they are checked.

#include "api/validators.hpp"
#include "errors/api_exception.hpp"

#include <cstddef>
#include <string_view>

namespace yvo::api {

// An alias of an entry the call changes: no reserved names.
inline alias<const char *> checked_alias(const char * text)
{
    const auto checked = validate_unreserved_alias(text);
    return {checked.id, checked.alias};
}

// An alias the call only reads: reserved names are fine.
inline alias<const char *> checked_readable_alias(const char * text)
{
    const std::string_view checked = validate_string(text, "alias", max_alias_length);
    return {compute_alias_id(checked), checked.data()};
}

// Bytes of the caller's: {null, 0} is an empty span, null with a size is refused.
template <typename T> void validate_span(const T * data, std::size_t size, std::string_view name)
{
    if (data == nullptr && size != 0)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got NULL {} with size > 0", name);
}

// A pointer the call reads from or writes into without resetting it.
template <typename T> T * validate_in_param(T * pointer, std::string_view name)
{
    if (pointer == nullptr)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got NULL {}", name);
    return pointer;
}

} // namespace yvo::api
