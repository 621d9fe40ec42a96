#pragma once

// The JSON form of the user configuration file.

#include "auth/user_records.hpp"
#include "util/json/converter.hpp"

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace yvo::json::detail {

// A user record: its fields are read in declaration order and the first
// failure ends the reading. Texts must be strings and flags booleans; the uid
// and the privilege set are read as signed 64-bit integers (a whole double
// counts), of which the uid keeps the low 32 bits.
template <> struct converter<auth::json_user_public_info>
{
    static boost::system::error_code from_json_tree(const boost::json::value & value,
                                                    auth::json_user_public_info & target);
};

} // namespace yvo::json::detail

namespace yvo::auth {

// Reads a user configuration document into `list`. A missing "users" gives an
// empty list; the error is the JSON category's code for the first value of the
// wrong kind.
boost::system::error_code read_user_list(const boost::json::value & document, json_user_list & list);

// The file text: {"users": [...]} with each user's keys in field order,
// indented by four spaces, without a final line break.
std::string render_user_list(const json_user_list & list);

} // namespace yvo::auth
