#include "util/cgroup.hpp"

#include "util/proc_fs.hpp"

#include <limits>
#include <sstream>
#include <sys/statfs.h>
#include <vector>

namespace yvo {

namespace {

constexpr std::int64_t cgroup_v1_magic = 0x27E0EB;
constexpr std::int64_t cgroup_v2_magic = 0x63677270;
constexpr std::int64_t tmpfs_magic = 0x01021994;
constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = text.find(separator);
        fields.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return fields;
        text.remove_prefix(at + 1);
    }
}

// Joins with exactly one separator between the parts.
std::string join(std::string_view left, std::string_view right)
{
    while (left.ends_with('/'))
        left.remove_suffix(1);
    while (right.starts_with('/'))
        right.remove_prefix(1);
    std::string joined{left};
    if (!right.empty()) {
        joined += '/';
        joined += right;
    }
    return joined;
}

} // namespace

std::string read_cgroup_path(std::string_view controller)
{
    return detail::read_cgroup_path("/proc/self/cgroup", controller);
}

std::uint64_t process_cgroup_memory_limit()
{
    const auto hierarchy = detail::find_cgroup_hierarchy(&detail::file_system_type);
    if (!hierarchy) return no_limit;
    return detail::cgroup_memory_limit(*hierarchy, "/proc/self/cgroup");
}

std::uint64_t process_cgroup_cpu_limit()
{
    return detail::cgroup_cpu_limit("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
}

namespace detail {

std::optional<std::int64_t> file_system_type(const char * path)
{
    struct ::statfs facts
    {
    };
    if (::statfs(path, &facts) != 0) return std::nullopt;
    return static_cast<std::int64_t>(facts.f_type);
}

std::optional<cgroup_hierarchy> find_cgroup_hierarchy(file_system_type_probe type_of)
{
    const auto base = type_of("/sys/fs/cgroup/");
    if (!base) return std::nullopt;
    if (*base == cgroup_v1_magic) return cgroup_hierarchy{"/sys/fs/cgroup", cgroup_layout::v1};
    if (*base == cgroup_v2_magic) return cgroup_hierarchy{"/sys/fs/cgroup", cgroup_layout::v2};
    if (*base != tmpfs_magic) return std::nullopt;

    // Hybrid layouts mount the v2 hierarchy beside the v1 controllers.
    if (const auto unified = type_of("/sys/fs/cgroup/unified")) {
        if (*unified != cgroup_v2_magic) return std::nullopt;
        return cgroup_hierarchy{"/sys/fs/cgroup/unified", cgroup_layout::v2};
    }
    const auto systemd = type_of("/sys/fs/cgroup/systemd");
    if (!systemd) return cgroup_hierarchy{"/sys/fs/cgroup", cgroup_layout::v1};
    return cgroup_hierarchy{"/sys/fs/cgroup/systemd",
                            *systemd == cgroup_v2_magic ? cgroup_layout::v2 : cgroup_layout::v1};
}

std::string read_cgroup_path(const char * cgroup_file, std::string_view controller)
{
    std::istringstream file{read_whole_proc_fs(cgroup_file)};
    std::string line;
    while (std::getline(file, line)) {
        const auto fields = split(line, ':');
        if (fields.size() != 3) continue;
        for (const std::string_view name : split(fields[1], ',')) {
            if (name == controller) return std::string{fields[2]};
        }
    }
    return {};
}

std::string_view parent_cgroup(std::string_view path) noexcept
{
    if (path.empty() || path == "/") return {};
    const std::size_t last = path.find_last_of('/');
    if (last == std::string_view::npos) return {};
    if (last == 0) return "/";
    return path.substr(0, last);
}

std::uint64_t cgroup_memory_limit(const cgroup_hierarchy & hierarchy, const char * cgroup_file)
{
    if (hierarchy.layout == cgroup_layout::v2) {
        const std::string group = read_cgroup_path(cgroup_file, "");
        return read_int_from_proc_fs(join(join(hierarchy.root, group), "memory.max").c_str());
    }
    // v1: the nearest group up the hierarchy that sets a limit.
    const std::string group = read_cgroup_path(cgroup_file, "memory");
    const std::string controller_root = join(hierarchy.root, "memory");
    for (std::string_view path = group;;) {
        const std::string file = join(join(controller_root, path), "memory.limit_in_bytes");
        if (const auto limit = read_positive_number(file.c_str())) return *limit;
        const std::string_view parent = parent_cgroup(path);
        if (parent == path) return no_limit;
        path = parent;
    }
}

std::uint64_t cgroup_cpu_limit(const char * quota_file)
{
    // The period is taken to be 100 000 microseconds.
    constexpr std::uint64_t period = 100'000;
    const auto quota = read_positive_number(quota_file);
    if (!quota) return no_limit / period;
    return *quota > period ? *quota / period : 1;
}

} // namespace detail

} // namespace yvo
