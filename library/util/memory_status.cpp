#include "util/memory_status.hpp"

#include "util/process.hpp"
#include "util/system_error.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace yvo {

std::uint64_t page_size() noexcept
{
    static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

namespace {

// 2^47 bytes of user address space less one page.
std::uint64_t largest_address_space() noexcept
{
    static const std::uint64_t largest = (std::uint64_t{1} << 47) - page_size();
    return largest;
}

bool read_number(std::string_view & text, std::uint64_t & value) noexcept
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

boost::system::error_code getprocvmsize(std::uint64_t & size, std::uint64_t & resident)
{
    const std::string path = "/proc/" + std::to_string(current_process_id()) + "/statm";
    return detail::getprocvmsize(path.c_str(), size, resident);
}

namespace detail {

boost::system::error_code getprocvmsize(const char * statm_file, std::uint64_t & size,
                                        std::uint64_t & resident) noexcept
{
    const int descriptor = ::open(statm_file, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return util::last_system_error();
    std::array<char, 2047> content{};
    const ::ssize_t count = ::read(descriptor, content.data(), content.size());
    ::close(descriptor);
    if (count < 1 || count > 2046) return {EIO, boost::system::system_category()};

    std::string_view text{content.data(), static_cast<std::size_t>(count)};
    std::uint64_t pages = 0;
    std::uint64_t resident_pages = 0;
    const bool both = read_number(text, pages) && text.starts_with(' ') &&
                      (text.remove_prefix(1), read_number(text, resident_pages));
    if (!both || pages == 0) return {ENOSYS, boost::system::system_category()};
    size = pages;
    resident = resident_pages;
    return {};
}

} // namespace detail

boost::system::error_code memory_status_snapshot(memory_status & status)
{
    status = memory_status{};
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return util::last_system_error();
    const std::uint64_t hard = limit.rlim_max == RLIM_INFINITY ? 0 : limit.rlim_max;
    status.virtual_limit = hard == 0 ? largest_address_space() : std::min(hard, largest_address_space());

    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    if (const auto error = getprocvmsize(pages, resident)) return error;
    status.virtual_size = pages * page_size();

    struct ::sysinfo facts
    {
    };
    if (::sysinfo(&facts) != 0) return util::last_system_error();
    const std::uint64_t total = std::uint64_t{facts.totalram} * facts.mem_unit;
    const std::uint64_t free = std::uint64_t{facts.freeram} * facts.mem_unit;
    if (total >= free) {
        status.physical_used = total - free;
        status.physical_total = total;
    }
    if (status.virtual_limit < status.virtual_size) status.virtual_limit = status.virtual_size = 0;
    return {};
}

std::uint64_t process_memory_resident_size()
{
    std::uint64_t pages = 0;
    std::uint64_t resident = 0;
    if (getprocvmsize(pages, resident)) return 0;
    return resident * page_size();
}

} // namespace yvo
