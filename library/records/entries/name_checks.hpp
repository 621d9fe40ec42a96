#pragma once

// The checks the flat interface makes of a name it is given, for the
// statements that create one (a table, a column, a tag, a user): a name the
// interface would refuse is never made, and is refused with the same code
// and message. Each failure throws yvo::api_exception at level error;
// `label` names the thing in the message ("table", "tag", "user name").

#include <cstddef>
#include <string_view>

namespace yvo {

// The longest entry name (an alias, a tag) in bytes.
inline constexpr std::size_t max_entry_name_length = 1024;

// "Got too big {} (max {} characters)" (yvo_e_alias_too_long), and a line
// that says the limit counts bytes and how many were given.
[[noreturn]] void refuse_too_long_name(std::string_view label, std::size_t max_length, std::size_t given);

// Empty: "Got empty {}" (yvo_e_invalid_argument); longer than `max_length`
// bytes: "Got too big {} (max {} characters)" (yvo_e_alias_too_long); not
// UTF-8: "Got invalid UTF-8 string (size {})" (yvo_e_invalid_argument).
void check_given_name(std::string_view name, std::string_view label,
                      std::size_t max_length = max_entry_name_length);

// The same, and then a name beginning with "..", the prefix of the system's
// own entries (a table's buckets, tag links): "Got {} with reserved alias
// name" (yvo_e_reserved_alias).
void check_new_entry_name(std::string_view name, std::string_view label);

} // namespace yvo
