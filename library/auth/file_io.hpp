#pragma once

#include <boost/system/error_code.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::io {

// Reads the whole file into `text` (unchanged on failure). A file that cannot
// be opened or sized gives the system's error, an empty file generic "invalid
// argument", a short read a generic failure; each is logged as a warning.
boost::system::error_code read_file_into_string(const std::filesystem::path & path, std::string & text);

// Replaces the file with one holding `text`, private to its owner: written to
// a new temporary file (created exclusively, never through a symbolic link,
// mode 0600) renamed over the path, so that an existing file or a planted link
// is never opened, truncated or changed. Failures are logged as warnings (see
// replace_file).
boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text);

} // namespace yvo::io
