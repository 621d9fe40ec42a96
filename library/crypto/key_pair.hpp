#pragma once

// X25519 key pairs of users and of handles, with their text forms: "P" (public)
// or "S" (secret) followed by the standard padded Base64 of the 32 key bytes.
// When reading, line breaks, tabs and spaces inside the Base64 are ignored.

#include "crypto/secure_buffer.hpp"
#include "util/sys/file_refusal.hpp"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::crypto {

inline constexpr std::size_t key_bytes = 32;
// The largest key file read.
inline constexpr std::size_t max_key_file_size = 1024;

class key_pair
{
  public:
    // Both halves get their 32 bytes of storage; no key is loaded yet.
    key_pair();

    secure_buffer public_key;
    secure_buffer secret_key;

    // A new box key pair.
    void generate() noexcept;
    // A new key-exchange key pair.
    void generate_kx() noexcept;

    // The failures below are crypto "invalid key" and leave the pair unchanged.
    // Raw public key bytes; the size must be 32.
    boost::system::error_code load_public_key(const void * bytes, std::size_t size) noexcept;
    boost::system::error_code load_public_key(std::string_view text) noexcept;
    // Loads the secret key and derives the public key from it. The decoded
    // secret bytes are wiped from every temporary.
    boost::system::error_code load_private_key(std::string_view text) noexcept;

    // The whole text of a key file of at most 1024 bytes, opened by the
    // library's input rule (sys::input_file: never waiting on a FIFO or a
    // device). Failures: the system's error when it cannot be opened or
    // sized, system "invalid argument" for a file that is not a regular file
    // ("is a directory" for a folder), crypto "invalid key" for a larger
    // file (not read), "permission denied" for a file that belongs neither
    // to the process's user nor to root, generic "input/output error" for a
    // short read; the text is empty then, and `refusal` (when given) says
    // what was found.
    static boost::system::error_code load_key_from_file(const std::filesystem::path & path,
                                                        std::string & text,
                                                        sys::file_refusal * refusal = nullptr);
    boost::system::error_code load_public_key_from_file(const std::filesystem::path & path);
    // The file's text is wiped once parsed, whatever the outcome.
    boost::system::error_code load_private_key_from_file(const std::filesystem::path & path);

    std::string ascii_public_key() const;
    // The secret key's text: the caller wipes it when done.
    std::string ascii_private_key() const;
};

} // namespace yvo::crypto
