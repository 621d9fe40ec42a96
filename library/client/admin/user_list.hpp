#pragma once

// A node's user list as it answers SHOW USERS: a LEB128 count, then per
// user its uid (LEB128, at most 32 bits), name (LEB128 length and bytes),
// super-user and disabled flags (0x80 true, 0x04 false), default privileges
// (LEB128, 64 bits) and public key (LEB128 length and bytes). Bytes after
// the last user are not read.

#include "auth/user_records.hpp"
#include "serialization/read_view.hpp"

#include <boost/system/error_code.hpp>

#include <string>
#include <vector>

namespace yvo::client {

// Decodes a list from the front of `input`. A count above ten times the
// bytes left is refused before anything is allocated (truncated input); a
// flag byte of another value is an unexpected byte; input ending inside a
// field is truncated input; a uid above 0xFFFFFFFF is an inconsistent
// result. The users read before a failure keep their values.
boost::system::error_code decode_user_list(serialization::read_view & input,
                                           std::vector<auth::json_user_public_info> & users);

// The wire form of a list (what a node sends).
std::string encode_user_list(const std::vector<auth::json_user_public_info> & users);

// Records order by name, bytes compared as unsigned, a prefix first.
bool user_name_less(const auth::json_user_public_info & left,
                    const auth::json_user_public_info & right) noexcept;

} // namespace yvo::client
