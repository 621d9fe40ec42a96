#include "util/cgroup.hpp"
#include "util/cpu_times.hpp"
#include "util/memory_status.hpp"
#include "util/proc_fs.hpp"
#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <boost/system/generic_category.hpp>

#include <fstream>
#include <limits>
#include <map>
#include <sys/resource.h>

namespace yvo {
namespace YVO_FILE_ID {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

using probes_test = testing::scratch_folder;

TEST_F(probes_test, read_proc_fs_first_line)
{
    EXPECT_EQ(read_proc_fs(write("two", "first\nsecond\n").c_str()), "first");
    EXPECT_EQ(read_proc_fs(write("empty", "").c_str()), "");
    EXPECT_EQ(read_proc_fs((folder_ / "missing").c_str()), "");
}

TEST_F(probes_test, read_int_from_proc_fs_falls_back_on_anything_but_a_positive_number)
{
    const std::pair<const char *, std::uint64_t> cases[] = {
        {"1073741824\n", 1073741824}, {"max\n", no_limit}, {"0\n", no_limit}, {"", no_limit},
        {"-1\n", no_limit},
    };
    for (const auto & [content, expected] : cases) {
        EXPECT_EQ(read_int_from_proc_fs(write("number", content).c_str()), expected) << content;
    }
    EXPECT_EQ(read_int_from_proc_fs((folder_ / "missing").c_str(), 7), 7u);
}

TEST_F(probes_test, platform_text)
{
    const auto type = write("ostype", "Linux\n");
    EXPECT_EQ(detail::platform(type.c_str(), write("osrelease", "6.1.0-13-amd64\n").c_str()),
              "Linux 6.1.0-13-amd64");
    EXPECT_EQ(detail::platform(type.c_str(), (folder_ / "missing").c_str()), "Linux x64");
    // The running kernel's own files, read here without the code under test.
    std::ifstream ostype{"/proc/sys/kernel/ostype"};
    std::ifstream osrelease{"/proc/sys/kernel/osrelease"};
    std::string name, release;
    std::getline(ostype, name);
    std::getline(osrelease, release);
    EXPECT_EQ(current_platform(), name + " " + release);
}

TEST(cpu_times, parse_first_line_of_proc_stat)
{
    cpu_times times{};
    EXPECT_FALSE(detail::parse_cpu_times("cpu  100 20 30 400 5 6 7 0 0 0", 100, times));
    EXPECT_EQ(times.idle, 4'000'000u);
    EXPECT_EQ(times.system, 480'000u);
    EXPECT_EQ(times.user, 1'200'000u);
}

TEST(cpu_times, malformed_lines_are_invalid)
{
    for (const char * line :
         {"cpu0 1 2 3 4 5 6 7", "cpux 1 2 3 4 5 6 7", "cpu 1 2 3 4 5 6", "cpu 1 2 3 -4 5 6 7",
          "cpu 1 2 3 99999999999999999999 5 6 7", "intr 1 2 3 4 5 6 7", ""}) {
        cpu_times times{};
        const auto error = detail::parse_cpu_times(line, 100, times);
        EXPECT_EQ(error, boost::system::errc::invalid_argument) << line;
    }
    cpu_times times{};
    EXPECT_EQ(detail::parse_cpu_times("cpu 1 2 3 4 5 6 7", 0, times), boost::system::errc::invalid_argument);
}

TEST(cpu_times, of_this_machine)
{
    cpu_times times{};
    EXPECT_FALSE(current_cpu_times(times));
    EXPECT_GT(times.idle + times.system + times.user, 0u);
}

TEST_F(probes_test, statm_parsing)
{
    std::uint64_t size = 1;
    std::uint64_t resident = 1;
    EXPECT_FALSE(detail::getprocvmsize(write("ok", "2000 300 10 1 0 50 0\n").c_str(), size, resident));
    EXPECT_EQ(size, 2000u);
    EXPECT_EQ(resident, 300u);

    const std::pair<std::string, int> failures[] = {
        {"0 300 10\n", ENOSYS},        {"2000\n", ENOSYS}, {"2000  300\n", ENOSYS}, {"", EIO},
        {std::string(3000, '1'), EIO},
    };
    for (const auto & [content, error] : failures) {
        const auto code = detail::getprocvmsize(write("bad", content).c_str(), size, resident);
        EXPECT_EQ(code.value(), error) << content;
        EXPECT_EQ(&code.category(), &boost::system::system_category());
    }
    EXPECT_EQ(detail::getprocvmsize((folder_ / "missing").c_str(), size, resident).value(), ENOENT);
}

TEST(memory_status, of_this_process)
{
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    EXPECT_FALSE(getprocvmsize(size, resident));
    EXPECT_GT(size, 0u);
    EXPECT_GT(process_memory_resident_size(), 0u);

    memory_status status{};
    ASSERT_FALSE(memory_status_snapshot(status));
    EXPECT_GT(status.physical_total, 0u);
    EXPECT_LE(status.physical_used, status.physical_total);
    EXPECT_LE(status.virtual_limit, (std::uint64_t{1} << 47) - page_size());
}

// Lowers the hard address-space limit below the process's size, for good, so
// only in a child: exits 0 when the snapshot then zeroes both virtual fields.
[[noreturn]] void snapshot_under_a_tight_address_space_limit()
{
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (getprocvmsize(size, resident)) std::_Exit(2);
    const ::rlim_t half = size * page_size() / 2;
    const ::rlimit limit{half, half};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    memory_status status{};
    const bool zeroed =
        !memory_status_snapshot(status) && status.virtual_size == 0 && status.virtual_limit == 0;
    std::_Exit(zeroed ? 0 : 1);
}

TEST(memory_status_death, limit_below_virtual_size_zeroes_both)
{
    EXPECT_EXIT(snapshot_under_a_tight_address_space_limit(), ::testing::ExitedWithCode(0), "");
}

TEST_F(probes_test, cgroup_paths_by_controller)
{
    const auto file = write("cgroup", "12:cpu,cpuacct:/user.slice\n"
                                      "11:memory:/user.slice/session-1\n"
                                      "10:name=x:/with:colon\n"
                                      "0::/system.slice/yvo.service\n");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), "memory"), "/user.slice/session-1");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), "cpuacct"), "/user.slice");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), "cpu"), "/user.slice");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), ""), "/system.slice/yvo.service");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), "name=x"), "");
    EXPECT_EQ(detail::read_cgroup_path(file.c_str(), "cpuset"), "");
    EXPECT_EQ(detail::read_cgroup_path((folder_ / "missing").c_str(), ""), "");
}

TEST(cgroup, parent_paths)
{
    EXPECT_EQ(detail::parent_cgroup("/a/b"), "/a");
    EXPECT_EQ(detail::parent_cgroup("/a"), "/");
    EXPECT_EQ(detail::parent_cgroup("/"), "");
    EXPECT_EQ(detail::parent_cgroup(""), "");
}

TEST_F(probes_test, cgroup_v2_memory_limit)
{
    const auto cgroup = write("cgroup", "0::/app\n");
    const detail::cgroup_hierarchy v2{folder_.string(), detail::cgroup_layout::v2};
    write("app/memory.max", "max\n");
    EXPECT_EQ(detail::cgroup_memory_limit(v2, cgroup.c_str()), no_limit);
    write("app/memory.max", "1073741824\n");
    EXPECT_EQ(detail::cgroup_memory_limit(v2, cgroup.c_str()), 1073741824u);
}

TEST_F(probes_test, cgroup_v1_memory_limit_walks_up_to_the_nearest_limit)
{
    const auto cgroup = write("cgroup", "4:memory:/a/b\n");
    const detail::cgroup_hierarchy v1{folder_.string(), detail::cgroup_layout::v1};
    EXPECT_EQ(detail::cgroup_memory_limit(v1, cgroup.c_str()), no_limit);
    write("memory/memory.limit_in_bytes", "999\n");
    EXPECT_EQ(detail::cgroup_memory_limit(v1, cgroup.c_str()), 999u);
    write("memory/a/memory.limit_in_bytes", "4096\n");
    write("memory/a/b/memory.limit_in_bytes", "max\n");
    EXPECT_EQ(detail::cgroup_memory_limit(v1, cgroup.c_str()), 4096u);
}

std::map<std::string, std::int64_t> probed_types;

std::optional<std::int64_t> probe(const char * path)
{
    const auto found = probed_types.find(path);
    if (found == probed_types.end()) return std::nullopt;
    return found->second;
}

TEST(cgroup, hierarchy_by_file_system_type)
{
    constexpr std::int64_t v1 = 0x27E0EB, v2 = 0x63677270, tmpfs = 0x01021994, other = 0xEF53;
    using layout = detail::cgroup_layout;
    struct expectation
    {
        std::map<std::string, std::int64_t> types;
        std::optional<std::pair<std::string, layout>> found;
    };
    const expectation cases[] = {
        {{{"/sys/fs/cgroup/", v1}}, {{"/sys/fs/cgroup", layout::v1}}},
        {{{"/sys/fs/cgroup/", v2}}, {{"/sys/fs/cgroup", layout::v2}}},
        {{{"/sys/fs/cgroup/", tmpfs}, {"/sys/fs/cgroup/unified", v2}},
         {{"/sys/fs/cgroup/unified", layout::v2}}},
        {{{"/sys/fs/cgroup/", tmpfs}, {"/sys/fs/cgroup/unified", other}}, std::nullopt},
        {{{"/sys/fs/cgroup/", tmpfs}}, {{"/sys/fs/cgroup", layout::v1}}},
        {{{"/sys/fs/cgroup/", tmpfs}, {"/sys/fs/cgroup/systemd", v2}},
         {{"/sys/fs/cgroup/systemd", layout::v2}}},
        {{{"/sys/fs/cgroup/", tmpfs}, {"/sys/fs/cgroup/systemd", other}},
         {{"/sys/fs/cgroup/systemd", layout::v1}}},
        {{{"/sys/fs/cgroup/", other}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto & [types, found] : cases) {
        probed_types = types;
        const auto hierarchy = detail::find_cgroup_hierarchy(&probe);
        ASSERT_EQ(hierarchy.has_value(), found.has_value());
        if (!found) continue;
        EXPECT_EQ(hierarchy->root, found->first);
        EXPECT_EQ(hierarchy->layout, found->second);
    }
}

TEST_F(probes_test, cgroup_cpu_limit_from_quota)
{
    const std::pair<const char *, std::uint64_t> cases[] = {
        {"150000\n", 1},           {"250000\n", 2},          {"100000\n", 1},       {"50000\n", 1},
        {"-1\n", 184467440737095}, {"0\n", 184467440737095}, {"", 184467440737095},
    };
    for (const auto & [quota, cpus] : cases) {
        EXPECT_EQ(detail::cgroup_cpu_limit(write("cpu.cfs_quota_us", quota).c_str()), cpus) << quota;
    }
    EXPECT_EQ(detail::cgroup_cpu_limit((folder_ / "missing").c_str()), 184467440737095u);
    EXPECT_GE(process_cgroup_cpu_limit(), 1u);
    EXPECT_GT(process_cgroup_memory_limit(), 0u);
}

} // namespace YVO_FILE_ID
} // namespace yvo
