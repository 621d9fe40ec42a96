#include "util/cpu_caches.hpp"
#include "util/file_system.hpp"
#include "util/int_from_string.hpp"
#include "util/muldiv.hpp"
#include "util/process.hpp"
#include "util/realtime_clock.hpp"
#include "util/resource_limits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <boost/system/generic_category.hpp>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace yvo {
namespace YVO_FILE_ID {

TEST(muldiv64, uses_the_full_product)
{
    EXPECT_EQ(muldiv64(std::uint64_t{1} << 63, 4, 8), std::uint64_t{1} << 62);
    EXPECT_EQ(muldiv64(~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}), ~std::uint64_t{0});
    EXPECT_EQ(muldiv64(~std::uint64_t{0}, 2, 1), ~std::uint64_t{0} - 1); // low 64 bits of the quotient
    EXPECT_EQ(muldiv64(7, 3, 2), 10u);
}

TEST(muldiv64, zero_divisor_is_an_error_not_a_trap)
{
    EXPECT_THROW(muldiv64(1, 1, 0), std::domain_error);
}

TEST(int_from_string, accepts_only_decimal_digits_in_range)
{
    std::uint64_t value = 5;
    EXPECT_FALSE(util::int_from_string("18446744073709551615", value));
    EXPECT_EQ(value, ~std::uint64_t{0});
    EXPECT_FALSE(util::int_from_string("007", value));
    EXPECT_EQ(value, 7u);
    for (const char * bad : {"18446744073709551616", "", "12a", " 1", "-1", "+1", "1\n"}) {
        value = 5;
        const auto error = util::int_from_string(bad, value);
        EXPECT_EQ(error, boost::system::errc::invalid_argument) << '"' << bad << '"';
        EXPECT_EQ(&error.category(), &boost::system::generic_category());
        EXPECT_EQ(value, 5u);
    }
}

TEST(int_from_string, signed_takes_a_minus_and_the_whole_signed_range)
{
    struct case_t
    {
        const char * text;
        std::int64_t value;
    };
    for (const auto & c : {case_t{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                           case_t{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                           case_t{"0", 0}, case_t{"-0", 0}, case_t{"-7", -7}, case_t{"42", 42}}) {
        std::int64_t value = 5;
        EXPECT_FALSE(util::int_from_string(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    for (const char * bad : {"+7", "", "-", " 7", "7 ", "--7", "9223372036854775808", "-9223372036854775809",
                             "18446744073709551616", "1.0"}) {
        std::int64_t value = 5;
        EXPECT_EQ(util::int_from_string(bad, value), boost::system::errc::invalid_argument)
            << '"' << bad << '"';
        EXPECT_EQ(value, 5);
    }
}

TEST(process, identities)
{
    EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(current_thread_id(), static_cast<std::uint64_t>(::gettid()));
    EXPECT_FALSE(get_user_name().empty());
}

TEST(realtime_clock, consecutive_readings_increase)
{
    const yvo::timespec first = timestamp();
    const yvo::timespec second = timestamp();
    EXPECT_LT(first, second);
    EXPECT_GE(second.tv_nsec, 0);
    EXPECT_LT(second.tv_nsec, 1'000'000'000);
}

TEST(resource_limits, stack_size_at_or_below_soft_limit_changes_nothing)
{
    ::rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &before), 0);
    EXPECT_FALSE(adjust_stack_size(0));
    EXPECT_FALSE(adjust_stack_size(before.rlim_cur == RLIM_INFINITY ? 1 << 20 : before.rlim_cur));
    ::rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}

TEST(resource_limits, file_descriptor_count_is_the_soft_limit)
{
    ::rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const auto [count, error] = get_max_filedesc_count();
    EXPECT_FALSE(error);
    EXPECT_EQ(count, static_cast<std::uint32_t>(limit.rlim_cur));
}

TEST(file_system, disk_usage_of_an_existing_and_a_missing_path)
{
    disk_usage usage{};
    EXPECT_FALSE(current_disk_usage(std::filesystem::temp_directory_path(), usage));
    EXPECT_GT(usage.total, 0u);
    EXPECT_LE(usage.available, usage.total);

    disk_usage untouched{1, 2};
    const auto error = current_disk_usage("/no/such/path/here", untouched);
    EXPECT_EQ(error, boost::system::errc::no_such_file_or_directory);
    EXPECT_EQ(untouched.available, 1u);
    EXPECT_EQ(untouched.total, 2u);
}

TEST(file_system, drop_caches_without_the_control_file_is_not_permitted)
{
    const auto error = detail::drop_fs_caches("/no/such/dir/drop_caches");
    EXPECT_EQ(error, boost::system::errc::operation_not_permitted);
    EXPECT_EQ(&error.category(), &boost::system::generic_category());
}

TEST(file_system, drop_caches_writes_3)
{
    const auto control =
        std::filesystem::temp_directory_path() / ("drop_caches_" + std::to_string(::getpid()));
    std::ofstream{control}.close();
    EXPECT_FALSE(detail::drop_fs_caches(control.c_str()));
    std::ifstream written{control};
    std::string content;
    written >> content;
    EXPECT_EQ(content, "3");
    std::filesystem::remove(control);
}

TEST(cpu_caches, sizes_are_plausible)
{
    for (const std::uint64_t size : {l1_cache_size(), l2_cache_size(), l3_cache_size()}) {
        EXPECT_TRUE(size == 0 || size >= 1024) << size;
    }
}

TEST(process, terminate_handler_is_installed)
{
    configure_assert();
    EXPECT_DEATH(
        {
            configure_system_handlers();
            std::terminate();
        },
        "");
}

} // namespace YVO_FILE_ID
} // namespace yvo
