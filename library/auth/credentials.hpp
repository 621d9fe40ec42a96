#pragma once

#include "util/sys/file_refusal.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::auth {

// The largest user security file read: a name of 120 characters and a key
// text fit many times over, and a larger file is refused unread.
inline constexpr std::size_t max_user_security_file_size = 65'536;

// A user's name and secret key text as read from a user security file. The
// key text is wiped when the object goes away.
struct user_credentials
{
    std::string username;
    std::string secret_key;
    boost::system::error_code error;
    // What the file's opening found when it failed (not a regular file, too
    // large, open to group or others, or the system's error).
    sys::file_refusal refusal;

    user_credentials() = default;
    user_credentials(user_credentials &&) noexcept = default;
    user_credentials & operator=(user_credentials &&) noexcept = default;
    user_credentials(const user_credentials &) = delete;
    user_credentials & operator=(const user_credentials &) = delete;
    ~user_credentials();
};

// Reads the user security file: a JSON object whose "username" and
// "secret_key" strings may each be missing (then empty). An empty path gives
// empty texts and no error; a text that is not such an object crypto
// "invalid key". The file is opened once, without waiting, and judged by its
// descriptor: anything but a regular file, a file over
// max_user_security_file_size bytes (refused unread), and a file whose
// permissions give group or others anything (it holds a secret: mode 0600
// or 0400, as ssh asks of a private key), or that belongs neither to the
// process's user nor to root (another local user's key would log the
// process in as whom that user chose), are refused like an unreadable
// file, with generic "input/output error"; `refusal` says what was found. The
// name's length and the key's decoding are for the caller to check.
user_credentials load_user_credentials(const std::filesystem::path & path);

// The same reading of a file's text already in memory (the text stays the
// caller's to wipe): crypto "invalid key" unless it is such an object. The
// secret key comes in the key pair's text form, "S" and the Base64 of the
// key: a key written as the Base64 alone (as CREATE USER writes it) gets its
// "S"; any other text is handed on as it is.
user_credentials read_user_credentials(std::string_view text);

} // namespace yvo::auth
