#include "client/handle/user_properties.hpp"

#include "util/proc_fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::client::user_properties;

const char * const static_names[] = {"$platform", "$hostname", "$version", "$target"};

// The kernel's name and release as the system reports them, read here rather
// than through the code under test: "Linux 6.1.0-13-amd64" and the like.
std::string expected_platform()
{
    std::ifstream type{"/proc/sys/kernel/ostype"};
    std::ifstream release{"/proc/sys/kernel/osrelease"};
    std::string name, version;
    std::getline(type, name);
    std::getline(release, version);
    return name + " " + version;
}

TEST(user_properties, disabled_until_enabled)
{
    user_properties properties;
    std::string value;
    EXPECT_EQ(properties.get_property("$platform", value), yvo_e_operation_disabled);
    EXPECT_EQ(properties.put_property("a", "b"), yvo_e_operation_disabled);
    EXPECT_EQ(properties.update_property("a", "b"), yvo_e_operation_disabled);
    EXPECT_EQ(properties.remove_property("$platform"), yvo_e_operation_disabled);
    EXPECT_EQ(properties.remove_all(), yvo_e_operation_disabled);
    EXPECT_TRUE(properties.snapshot().empty());

    properties.set_enabled(true);
    EXPECT_EQ(properties.get_property("$platform", value), yvo_e_ok);
    EXPECT_EQ(value, expected_platform());
}

TEST(user_properties, static_names_are_present_from_the_start)
{
    user_properties properties;
    properties.set_enabled(true);
    std::string value;
    for (const char * name : static_names)
        EXPECT_EQ(properties.get_property(name, value), yvo_e_ok) << name;
    ASSERT_EQ(properties.get_property("$version", value), yvo_e_ok);
    EXPECT_TRUE(value.starts_with("3.14.3 3.14.3 ")) << value;
    EXPECT_TRUE(value.ends_with(" 2026-09-08 13:45:12 +0200")) << value;
    ASSERT_EQ(properties.get_property("$target", value), yvo_e_ok);
    EXPECT_TRUE(value.ends_with(" 64-bit")) << value;
    EXPECT_EQ(properties.get_property("$timestamp", value), yvo_e_alias_not_found);
}

TEST(user_properties, limit_of_thirty_two_names)
{
    user_properties properties;
    properties.set_enabled(true);
    for (int i = 0; i < 28; ++i)
        ASSERT_EQ(properties.put_property("name" + std::to_string(i), "v"), yvo_e_ok) << i;
    EXPECT_EQ(properties.put_property("new", "v"), yvo_e_container_full);
    EXPECT_EQ(properties.put_property("name0", "v"), yvo_e_container_full); // the limit is checked first
    EXPECT_EQ(properties.update_property("new", "v"), yvo_e_container_full);
    EXPECT_EQ(properties.update_property("name0", "changed"), yvo_e_ok);
    std::string value;
    EXPECT_EQ(properties.get_property("name0", value), yvo_e_ok);
    EXPECT_EQ(value, "changed");
}

TEST(user_properties, timestamp_takes_a_place_once_a_snapshot_was_taken)
{
    user_properties properties;
    properties.set_enabled(true);
    EXPECT_TRUE(properties.snapshot().contains("$timestamp"));
    for (int i = 0; i < 27; ++i)
        ASSERT_EQ(properties.put_property("name" + std::to_string(i), "v"), yvo_e_ok) << i;
    EXPECT_EQ(properties.put_property("one more", "v"), yvo_e_container_full);
}

TEST(user_properties, put_keeps_an_existing_value)
{
    user_properties properties;
    properties.set_enabled(true);
    EXPECT_EQ(properties.put_property("app", "first"), yvo_e_ok);
    EXPECT_EQ(properties.put_property("app", "second"), yvo_e_alias_already_exists);
    std::string value;
    EXPECT_EQ(properties.get_property("app", value), yvo_e_ok);
    EXPECT_EQ(value, "first");
}

TEST(user_properties, long_values_are_cut)
{
    user_properties properties;
    properties.set_enabled(true);
    EXPECT_EQ(properties.put_property("put", std::string(70000, 'x')), yvo_e_ok);
    EXPECT_EQ(properties.update_property("update", std::string(70000, 'y')), yvo_e_ok);
    std::string value;
    EXPECT_EQ(properties.get_property("put", value), yvo_e_ok);
    EXPECT_EQ(value, std::string(65535, 'x'));
    EXPECT_EQ(properties.get_property("update", value), yvo_e_ok);
    EXPECT_EQ(value, std::string(65535, 'y'));
}

// A name travels with a 16-bit length: one that would not fit is refused,
// never cut into another name.
TEST(user_properties, names_beyond_sixteen_bits_are_refused)
{
    user_properties properties;
    properties.set_enabled(true);
    const std::string longest(65535, 'n');
    const std::string too_long(65536, 'n');
    EXPECT_EQ(properties.put_property(too_long, "v"), yvo_e_invalid_argument);
    EXPECT_EQ(properties.update_property(too_long, "v"), yvo_e_invalid_argument);
    std::string value;
    EXPECT_EQ(properties.get_property(longest, value), yvo_e_alias_not_found);
    EXPECT_EQ(properties.put_property(longest, "v"), yvo_e_ok);
    EXPECT_EQ(properties.update_property(longest, "w"), yvo_e_ok);
    EXPECT_EQ(properties.get_property(longest, value), yvo_e_ok);
    EXPECT_EQ(value, "w");
}

TEST(user_properties, remove_and_remove_all)
{
    user_properties properties;
    properties.set_enabled(true);
    EXPECT_EQ(properties.remove_property("$hostname"), yvo_e_ok);
    EXPECT_EQ(properties.remove_property("$hostname"), yvo_e_alias_not_found);
    EXPECT_EQ(properties.put_property("mine", "v"), yvo_e_ok);
    (void)properties.snapshot();

    EXPECT_EQ(properties.remove_all(), yvo_e_ok);
    std::string value;
    for (const char * name : static_names)
        EXPECT_EQ(properties.get_property(name, value), yvo_e_ok) << name;
    EXPECT_EQ(properties.get_property("$timestamp", value), yvo_e_alias_not_found);
    EXPECT_EQ(properties.get_property("mine", value), yvo_e_alias_not_found);
}

TEST(user_properties, disable_and_enable_keep_the_content)
{
    user_properties properties;
    properties.set_enabled(true);
    EXPECT_EQ(properties.put_property("kept", "yes"), yvo_e_ok);
    properties.set_enabled(false);
    EXPECT_TRUE(properties.snapshot().empty());
    properties.set_enabled(true);
    const auto snapshot = properties.snapshot();
    ASSERT_TRUE(snapshot.contains("kept"));
    EXPECT_EQ(snapshot.at("kept"), "yes");
    EXPECT_EQ(snapshot.size(), 6u); // four static names, "kept" and "$timestamp"
}

TEST(user_properties, timestamp_has_one_of_the_three_forms)
{
    const std::regex forms{R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d{4}|[+-]\d\d:\d\d|Z))"};
    EXPECT_TRUE(std::regex_match(yvo::client::local_timestamp_text(), forms))
        << yvo::client::local_timestamp_text();
    user_properties properties;
    properties.set_enabled(true);
    const auto snapshot = properties.snapshot();
    ASSERT_TRUE(snapshot.contains("$timestamp"));
    EXPECT_TRUE(std::regex_match(snapshot.at("$timestamp"), forms)) << snapshot.at("$timestamp");
}

TEST(user_properties, offset_suffixes)
{
    using std::chrono::seconds;
    EXPECT_EQ(yvo::client::offset_suffix(seconds{0}), "+0000");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{-59}), "+0000");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{59}), "+0000");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{-60}), "-0001");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{7200}), "+0200");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{-(3 * 3600 + 30 * 60)}), "-0330");
    EXPECT_EQ(yvo::client::offset_suffix(seconds{5 * 3600 + 45 * 60 + 30}), "+0545");
}

TEST(user_properties, concurrent_use)
{
    user_properties properties;
    properties.set_enabled(true);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            std::string value;
            for (int i = 0; i < 500; ++i) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i % 5);
                (void)properties.update_property(name, "v");
                (void)properties.get_property(name, value);
                (void)properties.snapshot();
                (void)properties.remove_property(name);
            }
        });
    }
    for (auto & worker : workers)
        worker.join();
    EXPECT_EQ(properties.snapshot().size(), 5u);
}

} // namespace YVO_FILE_ID
