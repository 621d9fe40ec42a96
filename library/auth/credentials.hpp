#pragma once

#include <boost/system/error_code.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::auth {

// A user's name and secret key text as read from a user security file. The
// key text is wiped when the object goes away.
struct user_credentials
{
    std::string username;
    std::string secret_key;
    boost::system::error_code error;

    user_credentials() = default;
    user_credentials(user_credentials &&) noexcept = default;
    user_credentials & operator=(user_credentials &&) noexcept = default;
    user_credentials(const user_credentials &) = delete;
    user_credentials & operator=(const user_credentials &) = delete;
    ~user_credentials();
};

// Reads the user security file: a JSON object whose "username" and
// "secret_key" strings may each be missing (then empty). An empty path gives
// empty texts and no error; an unreadable file generic "input/output error";
// a text that is not such an object crypto "invalid key". The name's length
// and the key's form are for the caller to check. A file that group or
// others may read is read all the same, with a warning.
user_credentials load_user_credentials(const std::filesystem::path & path);

// The same reading of a file's text already in memory (the text stays the
// caller's to wipe): crypto "invalid key" unless it is such an object.
user_credentials read_user_credentials(std::string_view text);

} // namespace yvo::auth
