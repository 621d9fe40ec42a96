#pragma once

#include <boost/describe/class.hpp>

#include <string>

namespace yvo::auth {

// The user security file: one user's name and secret key text.
struct json_user_secret_info
{
    std::string username;
    std::string secret_key;
};

BOOST_DESCRIBE_STRUCT(json_user_secret_info, (), (username, secret_key))

} // namespace yvo::auth
