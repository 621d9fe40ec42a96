#pragma once

// The flushes and renames of file replacements, seen by a test: in the order
// they were made, and a flush of the temporary failed on purpose, as a
// device that loses the written bytes would fail it.

#include "util/sys/file_replacement.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace yvo::test {

// While it lives, every replacement's flush and rename go through it and are
// recorded: "sync file" (the temporary), "sync folder" (the folder that holds
// the new name), "rename". With `sync_error` the flush of a file fails with
// that error number instead of flushing; folders still flush.
class recorded_replacement_calls
{
  public:
    explicit recorded_replacement_calls(int sync_error = 0) : previous_{sys::replacement_system_calls()}
    {
        calls_.clear();
        sync_error_ = sync_error;
        system_ = previous_;
        sys::replacement_system_calls() = {recorded_sync, recorded_rename};
    }
    ~recorded_replacement_calls() { sys::replacement_system_calls() = previous_; }
    recorded_replacement_calls(const recorded_replacement_calls &) = delete;
    recorded_replacement_calls & operator=(const recorded_replacement_calls &) = delete;

    const std::vector<std::string> & calls() const noexcept { return calls_; }

  private:
    static int recorded_sync(int descriptor) noexcept
    {
        struct stat status{};
        const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
        calls_.push_back(folder ? "sync folder" : "sync file");
        if (!folder && sync_error_ != 0) {
            errno = sync_error_;
            return -1;
        }
        return system_.sync(descriptor);
    }
    static int recorded_rename(const char * from, const char * to) noexcept
    {
        calls_.push_back("rename");
        return system_.rename(from, to);
    }

    sys::replacement_calls previous_;
    static inline std::vector<std::string> calls_;
    static inline int sync_error_ = 0;
    static inline sys::replacement_calls system_{};
};

} // namespace yvo::test
