#include "util/proc_fs.hpp"

#include "util/int_from_string.hpp"

#include <fstream>

namespace yvo {

std::string read_proc_fs(const char * path)
{
    std::ifstream file{path};
    std::string line;
    if (!file || !std::getline(file, line)) return {};
    return line;
}

std::uint64_t read_int_from_proc_fs(const char * path, std::uint64_t fallback)
{
    return detail::read_positive_number(path).value_or(fallback);
}

std::string current_platform()
{
    return detail::platform("/proc/sys/kernel/ostype", "/proc/sys/kernel/osrelease");
}

namespace detail {

std::optional<std::uint64_t> read_positive_number(const char * path)
{
    std::uint64_t value = 0;
    if (util::int_from_string(read_proc_fs(path), value) || value == 0) return std::nullopt;
    return value;
}

std::string platform(const char * ostype_file, const char * osrelease_file)
{
    const std::string type = read_proc_fs(ostype_file);
    const std::string release = read_proc_fs(osrelease_file);
    if (type.empty() || release.empty()) return "Linux x64";
    return type + ' ' + release;
}

} // namespace detail

} // namespace yvo
