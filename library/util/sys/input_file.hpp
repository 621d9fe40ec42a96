#pragma once

// The one way the library opens a file it reads (IMPORT's CSV, TSV and
// Parquet inputs, key files, user security and configuration files): opened
// once, without waiting (a FIFO with no writer, a device), and judged by the
// opened descriptor, so that what is checked is what is read: no window
// between a check of the path and the open, whatever is swapped in there.
// Only a regular file is read; the rules may add a size cap, checked before
// anything is read or allocated, an owner-only rule for secrets and a rule
// that the file be its reader's own, for keys.

#include "util/sys/file_descriptor.hpp"
#include "util/sys/file_refusal.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>

namespace yvo::sys {

struct input_rules
{
    // A larger file is refused unread.
    std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max();
    // A file whose permissions give group or others anything is refused.
    bool owner_only = false;
    // A file that belongs neither to the process's effective user nor to
    // root is refused: a key another local user put in a shared folder
    // would make its reader log in as whom that user chose.
    bool owned_by_reader = false;
    // Whether a symbolic link at the path leads to the file it names.
    bool follow_links = true;
};

class input_file
{
  public:
    // Opens `path` for reading under `rules`; never blocks, never throws.
    // A refused file is closed at once (see refusal()).
    static input_file open(const std::filesystem::path & path, const input_rules & rules = {}) noexcept;

    // Whether the file is open for reading.
    explicit operator bool() const noexcept { return !refusal_; }
    const file_refusal & refusal() const noexcept { return refusal_; }

    int fd() const noexcept { return descriptor_.get(); }
    // Hands the descriptor over: the caller closes it.
    int release() noexcept { return descriptor_.release(); }
    // The size the descriptor reported when it was opened.
    std::uint64_t size() const noexcept { return size_; }

    // Reads the next `count` bytes: 0, or the error number (EIO when the
    // file ends before them, as one that shrank since it was opened).
    int read_exactly(void * bytes, std::size_t count) noexcept;

  private:
    file_descriptor descriptor_;
    std::uint64_t size_ = 0;
    file_refusal refusal_;
};

} // namespace yvo::sys
