#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yvo {

// The process's cgroup path for a controller, from /proc/self/cgroup; the
// empty controller name finds the cgroup v2 path. Empty when none matches.
std::string read_cgroup_path(std::string_view controller);

// Memory limit of the process's cgroup (v1, v2 or hybrid layout); the largest
// value when there is none.
std::uint64_t process_cgroup_memory_limit();

// Whole CPUs allowed by the cgroup v1 CPU quota; 184467440737095 when unlimited.
std::uint64_t process_cgroup_cpu_limit();

namespace detail {

enum class cgroup_layout
{
    v1,
    v2,
};

struct cgroup_hierarchy
{
    std::string root;
    cgroup_layout layout;
};

// The file-system type of a path (statfs), or nothing when it cannot be queried.
using file_system_type_probe = std::optional<std::int64_t> (*)(const char * path);

std::optional<std::int64_t> file_system_type(const char * path);

// Where the memory controller's files are, by the types found under /sys/fs/cgroup.
std::optional<cgroup_hierarchy> find_cgroup_hierarchy(file_system_type_probe type_of);

std::string read_cgroup_path(const char * cgroup_file, std::string_view controller);

std::uint64_t cgroup_memory_limit(const cgroup_hierarchy & hierarchy, const char * cgroup_file);

std::uint64_t cgroup_cpu_limit(const char * quota_file);

// "/a/b" -> "/a", "/a" -> "/", "/" and "" -> "".
std::string_view parent_cgroup(std::string_view path) noexcept;

} // namespace detail

} // namespace yvo
