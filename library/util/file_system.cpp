#include "util/file_system.hpp"

#include "util/system_error.hpp"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace yvo {

boost::system::error_code current_disk_usage(const std::filesystem::path & path, disk_usage & usage) noexcept
{
    struct ::statfs facts
    {
    };
    try {
        if (::statfs(path.generic_string().c_str(), &facts) != 0) return util::last_system_error();
    } catch (const std::bad_alloc &) {
        return make_error_code(boost::system::errc::not_enough_memory);
    }
    const auto block_size = static_cast<std::uint64_t>(facts.f_bsize);
    usage.available = static_cast<std::uint64_t>(facts.f_bavail) * block_size;
    usage.total = static_cast<std::uint64_t>(facts.f_blocks) * block_size;
    return {};
}

boost::system::error_code drop_fs_caches() noexcept
{
    return detail::drop_fs_caches("/proc/sys/vm/drop_caches");
}

namespace detail {

boost::system::error_code drop_fs_caches(const char * control_file) noexcept
{
    ::sync();
    const int descriptor = ::open(control_file, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return make_error_code(boost::system::errc::operation_not_permitted);
    // 3: page cache, dentries and inodes.
    const bool written = ::write(descriptor, "3", 1) == 1;
    const boost::system::error_code result =
        written ? boost::system::error_code{} : util::last_system_error();
    ::close(descriptor);
    return result;
}

} // namespace detail

} // namespace yvo
