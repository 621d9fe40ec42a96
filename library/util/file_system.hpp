#pragma once

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <filesystem>

namespace yvo {

struct disk_usage
{
    // Bytes available to unprivileged users.
    std::uint64_t available = 0;
    // Bytes of the whole file system.
    std::uint64_t total = 0;
};

// Usage of the file system holding `path`; `usage` is unchanged on failure.
boost::system::error_code current_disk_usage(const std::filesystem::path & path, disk_usage & usage) noexcept;

// Flushes file-system buffers, then asks the kernel to drop its page, dentry
// and inode caches. Generic "operation not permitted" when the control file
// cannot be opened for writing.
boost::system::error_code drop_fs_caches() noexcept;

namespace detail {

// drop_fs_caches through the given control file.
boost::system::error_code drop_fs_caches(const char * control_file) noexcept;

} // namespace detail

} // namespace yvo
