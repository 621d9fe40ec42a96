#pragma once

#include <boost/system/error_code.hpp>

#include <filesystem>
#include <string_view>

namespace yvo::io {

// Replaces the file at `path` with one holding exactly `text`, all at once:
// the text goes to a new temporary file in the same folder (created
// exclusively, never through a symbolic link, mode 0600), is flushed to disk,
// and the temporary is renamed over `path`. Readers see the old file or the
// new one, never a partial one; on failure the old file is untouched and the
// temporary removed (sys::file_replacement). Failures are logged as
// warnings: the system's error when the temporary cannot be created, flushed
// or renamed, a generic failure for a short write.
boost::system::error_code replace_file(const std::filesystem::path & path, std::string_view text);

// Copies the file at `source` to the new file `destination`, private to its
// owner: created exclusively (an existing file or link there is refused),
// never through a link, mode 0600, flushed to disk. A link at `source` is
// not followed: the copy is refused, so that a link planted in place of a
// file never has its target copied where others may read it. Throws
// std::filesystem::filesystem_error on failure, with no copy left behind.
void copy_file_private(const std::filesystem::path & source, const std::filesystem::path & destination);

} // namespace yvo::io
