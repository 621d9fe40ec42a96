#pragma once

// The flushes and renames of file replacements, seen by a test: in the order
// they were made, and a flush of the temporary failed on purpose, as a
// device that loses the written bytes would fail it. The requests to start
// write-back are seen too, with the file's size when each was made, and may
// be failed on purpose: they are only advice.

#include "util/sys/file_replacement.hpp"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace yvo::test {

// A request to start write-back: the range asked for, and how many bytes
// the file held then.
struct recorded_write_back
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t file_size = 0;

    friend bool operator==(const recorded_write_back &, const recorded_write_back &) = default;
};

// While it lives, every replacement's flush and rename go through it and are
// recorded: "sync file" (the temporary), "sync folder" (the folder that holds
// the new name), "rename". With `sync_error` the flush of a file fails with
// that error number instead of flushing; folders still flush. Write-back
// requests are kept apart (write_backs()), and in sequence() with the others
// as "write back"; with `write_back_error` each fails with that error number
// without asking the kernel.
class recorded_replacement_calls
{
  public:
    explicit recorded_replacement_calls(int sync_error = 0, int write_back_error = 0)
        : previous_{sys::replacement_system_calls()}
    {
        calls_.clear();
        sequence_.clear();
        write_backs_.clear();
        sync_error_ = sync_error;
        write_back_error_ = write_back_error;
        system_ = previous_;
        sys::replacement_system_calls() = {recorded_sync, recorded_rename, recorded_write_back_call,
                                           previous_.remove_temporary};
    }
    ~recorded_replacement_calls() { sys::replacement_system_calls() = previous_; }
    recorded_replacement_calls(const recorded_replacement_calls &) = delete;
    recorded_replacement_calls & operator=(const recorded_replacement_calls &) = delete;

    // The flushes and renames, in order.
    const std::vector<std::string> & calls() const noexcept { return calls_; }
    // Every call, write-back requests included, in order.
    const std::vector<std::string> & sequence() const noexcept { return sequence_; }
    const std::vector<recorded_write_back> & write_backs() const noexcept { return write_backs_; }

  private:
    static void record(std::string call)
    {
        sequence_.push_back(call);
        calls_.push_back(std::move(call));
    }
    static int recorded_sync(int descriptor) noexcept
    {
        struct stat status
        {
        };
        const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
        record(folder ? "sync folder" : "sync file");
        if (!folder && sync_error_ != 0) {
            errno = sync_error_;
            return -1;
        }
        return system_.sync(descriptor);
    }
    static int recorded_rename(int from_folder, const char * from, int to_folder, const char * to,
                               unsigned flags) noexcept
    {
        record("rename");
        return system_.rename(from_folder, from, to_folder, to, flags);
    }
    static int recorded_write_back_call(int descriptor, std::uint64_t offset, std::uint64_t length) noexcept
    {
        struct stat status
        {
        };
        const std::uint64_t size =
            ::fstat(descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        sequence_.push_back("write back");
        write_backs_.push_back({offset, length, size});
        if (write_back_error_ != 0) {
            errno = write_back_error_;
            return -1;
        }
        return system_.start_write_back(descriptor, offset, length);
    }

    sys::replacement_calls previous_;
    static inline std::vector<std::string> calls_;
    static inline std::vector<std::string> sequence_;
    static inline std::vector<recorded_write_back> write_backs_;
    static inline int sync_error_ = 0;
    static inline int write_back_error_ = 0;
    static inline sys::replacement_calls system_{};
};

} // namespace yvo::test
