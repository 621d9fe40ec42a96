#pragma once

// Users, key texts and configuration files for the user registry's tests.

#include "auth/builtin_user.hpp"
#include "auth/user_records.hpp"
#include "crypto/key_pair.hpp"
#include "file_checks.hpp"
#include "util/scratch_folder.hpp"

#include <fmt/format.h>

#include <boost/system/error_code.hpp>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace yvo::auth::test_support {

using uids = std::vector<uid_t>;

inline const boost::system::error_code invalid_argument =
    make_error_code(boost::system::errc::invalid_argument);

// The uids of a list, in ascending order.
inline uids uids_of(const json_user_list & list)
{
    uids found;
    for (const auto & user : list.users)
        found.push_back(user.uid);
    std::ranges::sort(found);
    return found;
}

// The text form of a new public key.
inline std::string new_public_key()
{
    crypto::key_pair key;
    key.generate();
    return key.ascii_public_key();
}

inline json_user_public_info user_record(uid_t uid, std::string name,
                                         privilege privileges = privilege::SELECT)
{
    return {uid, std::move(name), false, false, privileges, new_public_key()};
}

// One user object of a configuration file, with a fresh key.
inline std::string user_json(std::string_view uid, std::string_view name, std::string_view more = "")
{
    return fmt::format(R"({{"uid": {}, "username": "{}", "public_key": "{}"{}}})", uid, name,
                       new_public_key(), more);
}

inline std::string user_json(uid_t uid, std::string_view name, std::string_view more = "")
{
    return user_json(std::to_string(uid), name, more);
}

inline std::string config_text(std::initializer_list<std::string> users)
{
    return fmt::format(R"({{"users": [{}]}})", fmt::join(users, ", "));
}

inline std::string builtin_user_json()
{
    return user_json(0, builtin_user_name());
}

} // namespace yvo::auth::test_support
