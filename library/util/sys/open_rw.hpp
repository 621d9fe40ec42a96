#pragma once

#include <filesystem>

namespace yvo::sys::detail {

// Opens a file with `flags` added, returning the descriptor or -1 (errno set).
// write_only: for writing, created when missing with mode 0666 less the
// process's file-creation mask; an existing file keeps its mode (log files).
// Otherwise: for reading and writing as a file private to its owner: created
// with mode 0600, or an existing file is set to 0600. The mode is changed
// through the opened descriptor and a symbolic link is never followed, so the
// call cannot be turned into changing the mode of another file. Only a
// regular file is opened: a FIFO or a device at the path (which another local
// user may put in a shared folder) is refused without waiting for a reader
// and without a byte written (EINVAL, or ENXIO for a FIFO nobody reads).
int open_rw(const std::filesystem::path & path, int flags, bool write_only) noexcept;

} // namespace yvo::sys::detail
