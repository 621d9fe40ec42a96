#pragma once

#include <cstddef>
#include <string_view>

namespace yvo::auth {

// The built-in user's name: the only name that may hold uid 0, and the text a
// node writes into its handshake reply for the client to compare byte for
// byte. Client and nodes must agree on it, so it is one setting of the
// system, 12 bytes long.
inline constexpr std::size_t builtin_user_name_size = 12;
inline constexpr std::string_view default_builtin_user_name = "kestrune.sys";
static_assert(default_builtin_user_name.size() == builtin_user_name_size);

// The name in force (the default unless changed).
std::string_view builtin_user_name() noexcept;

// Changes the name for the whole process; only a 12-byte name is taken (true).
// Meant for start-up, before any connection or user store reads it.
bool set_builtin_user_name(std::string_view name) noexcept;

// The handshake's acknowledgement text is the built-in user's name.
inline std::string_view acknowledgement_text() noexcept
{
    return builtin_user_name();
}

} // namespace yvo::auth
