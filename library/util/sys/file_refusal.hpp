#pragma once

// Why a file was not opened: the system's own error, or what the library's
// file rules found on the opened descriptor. Kept apart from an errno value
// so that a message says what was found ("not a regular file", the mode of a
// secret others may read) instead of the nearest system text.

#include <cstdint>
#include <string>

namespace yvo::sys {

struct file_refusal
{
    enum class kind : std::uint8_t
    {
        none,
        // The system refused: error_number.
        system,
        // A symbolic link where the rules follow none.
        symbolic_link,
        // A folder, FIFO, socket or device (mode tells which).
        not_regular,
        // More than `limit` bytes (size).
        too_large,
        // Group or others have permissions on a file that holds a secret.
        open_to_others,
        // A key file of another user (owner) than the one that reads it
        // (reader), and not root's.
        another_owner,
    };

    kind what = kind::none;
    int error_number = 0;
    // The file's type and permission bits (st_mode), once it was opened.
    unsigned mode = 0;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    std::uint32_t owner = 0;
    std::uint32_t reader = 0;

    explicit operator bool() const noexcept { return what != kind::none; }

    // The errno value that stands for the refusal, for callers that report
    // system errors: the system's own, ELOOP for a link, EISDIR for a folder,
    // EINVAL for another file that is not a regular file, EFBIG for a file
    // too large, EACCES for one open to others or another user's.
    int stands_for() const noexcept;

    // The reason as a clause, to follow "Cannot read 'path': ": the system's
    // text ("No such file or directory"), "not a regular file", "larger than
    // 1024 bytes", "permissions 0644 are too open: ..." (the octal mode,
    // as ssh names a private key others may read), or "it belongs to uid
    // ..." with the owner found, the reader and the fix.
    std::string reason() const;
};

// What open() and fstat() report as a refusal of the system.
file_refusal system_refusal(int error_number) noexcept;

} // namespace yvo::sys
