#pragma once

#include "records/entries/privilege.hpp"
#include "records/entries/uid.hpp"

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::auth {

// The user security file: one user's name and secret key text.
struct json_user_secret_info
{
    std::string username;
    std::string secret_key;
};

BOOST_DESCRIBE_STRUCT(json_user_secret_info, (), (username, secret_key))

// One user of the user configuration file; the public key in its text form.
// Read by its own converter (auth/user_records_json.hpp): uids and privilege
// sets follow a number rule of their own.
struct json_user_public_info
{
    uid_t uid = 0;
    std::string username;
    bool superuser = false;
    bool disabled = false;
    privilege default_privileges{};
    std::string public_key;

    friend bool operator==(const json_user_public_info &, const json_user_public_info &) = default;
};

// The user configuration file.
struct json_user_list
{
    std::vector<json_user_public_info> users;
};

BOOST_DESCRIBE_STRUCT(json_user_list, (), (users))

// A user inside the registry, with the raw bytes of its public key.
struct user_public_info
{
    uid_t uid = 0;
    std::string username;
    bool superuser = false;
    bool disabled = false;
    privilege default_privileges{};
    std::array<std::uint8_t, 32> public_key{};

    friend bool operator==(const user_public_info &, const user_public_info &) = default;
};

} // namespace yvo::auth
