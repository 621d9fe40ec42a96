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

// Replaces the file's content with `text`. The file is private to its owner:
// created with mode 0600, or set to 0600 when it exists, and never reached
// through a symbolic link. Failures are logged as warnings: the system's error
// when it cannot be opened, a generic failure for a short write.
boost::system::error_code write_string_to_file(const std::filesystem::path & path, std::string_view text);

} // namespace yvo::io
