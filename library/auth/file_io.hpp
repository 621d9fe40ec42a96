#pragma once

#include "util/sys/file_refusal.hpp"
#include "util/sys/input_file.hpp"

#include <boost/system/error_code.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::io {

// Reads the whole file into `text` (unchanged on failure), opened by the
// library's input rule (sys::input_file: never waiting on a FIFO or a
// device, checked by its descriptor) with `rules` added (a size cap, owner
// only). A file that cannot be opened or sized gives the system's error, one
// that is not a regular file system "invalid argument" (a folder "is a
// directory"), one over the cap generic "file too large", one open to group
// or others system "permission denied", an empty file generic "invalid
// argument", a short read a generic failure; each is logged as a warning,
// and `refusal` (when given) says what was found, for the caller's message.
boost::system::error_code read_file_into_string(const std::filesystem::path & path, std::string & text,
                                                const sys::input_rules & rules = {},
                                                sys::file_refusal * refusal = nullptr);

// Replaces the file with one holding `text`, private to its owner: written to
// a new temporary file (created exclusively, never through a symbolic link,
// mode 0600) renamed over the path, so that an existing file or a planted link
// is never opened, truncated or changed. A link planted at the path is
// refused (system "too many levels of symbolic links"). Failures are logged
// as warnings (see replace_file).
boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text);

} // namespace yvo::io
