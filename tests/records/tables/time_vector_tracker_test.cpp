#include "records/tables/time_vector_tracker.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using yvo::kernel::time_vector_tracker;

yvo::buffer name(std::string_view text)
{
    return yvo::buffer{yvo::slice{text}};
}

std::string text_of(const yvo::buffer & b)
{
    return std::string{b.view().as_string_view()};
}

std::vector<std::string> texts_of(const std::vector<yvo::buffer> & names)
{
    std::vector<std::string> out;
    for (const auto & n : names)
        out.push_back(text_of(n));
    return out;
}

TEST(time_vector_tracker, columns_share_counted_names)
{
    time_vector_tracker tracker;
    EXPECT_EQ(text_of(tracker.set_time_vector(1, name("N"), 5)), "");
    EXPECT_EQ(text_of(tracker.set_time_vector(2, name("N"), 5)), "");
    EXPECT_EQ(tracker.get_ref_count(name("N")), 2u);
    EXPECT_EQ(texts_of(tracker.get_potential_time_vectors(5)), (std::vector<std::string>{"N"}));
    EXPECT_EQ(text_of(tracker.erase_column(1)), "");
    EXPECT_EQ(tracker.get_ref_count(name("N")), 1u);
    EXPECT_EQ(text_of(tracker.erase_column(2)), "N");
    EXPECT_EQ(tracker.get_ref_count(name("N")), 0u);
    EXPECT_TRUE(tracker.get_potential_time_vectors(5).empty());
    EXPECT_EQ(text_of(tracker.erase_column(2)), "");
}

TEST(time_vector_tracker, changing_a_column_releases_its_old_name)
{
    time_vector_tracker same;
    same.set_time_vector(1, name("N"), 5);
    EXPECT_EQ(text_of(same.set_time_vector(1, name("N"), 5)), "");
    EXPECT_EQ(same.get_ref_count(name("N")), 1u);

    time_vector_tracker other;
    other.set_time_vector(1, name("N"), 5);
    EXPECT_EQ(text_of(other.set_time_vector(1, name("M"), 6)), "N");
    EXPECT_EQ(other.get_ref_count(name("N")), 0u);
    EXPECT_TRUE(other.get_potential_time_vectors(5).empty());
    EXPECT_EQ(texts_of(other.get_potential_time_vectors(6)), (std::vector<std::string>{"M"}));

    time_vector_tracker rekeyed;
    rekeyed.set_time_vector(1, name("N"), 5);
    EXPECT_EQ(text_of(rekeyed.set_time_vector(1, name("N"), 6)), "N");
    EXPECT_EQ(rekeyed.get_ref_count(name("N")), 1u);
    EXPECT_TRUE(rekeyed.get_potential_time_vectors(5).empty());
    EXPECT_EQ(rekeyed.get_potential_time_vectors(6).size(), 1u);

    time_vector_tracker other_key;
    other_key.increase_ref_count(name("N"), 5);
    EXPECT_TRUE(other_key.decrease_ref_count(name("N"), 9));
    EXPECT_EQ(other_key.get_ref_count(name("N")), 0u);
    EXPECT_EQ(other_key.get_potential_time_vectors(5).size(), 1u);
}

TEST(time_vector_tracker, potential_names_sort_by_bytes)
{
    time_vector_tracker tracker;
    tracker.increase_ref_count(name("b"), 1);
    tracker.increase_ref_count(name("ab"), 1);
    tracker.increase_ref_count(name("a"), 1);
    tracker.increase_ref_count(name("z"), 2);
    EXPECT_EQ(texts_of(tracker.get_potential_time_vectors(1)), (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(time_vector_tracker, fixed_mode_versions_and_size)
{
    time_vector_tracker tracker;
    EXPECT_EQ(tracker.data_size(), 140u);
    tracker.reserve(4);
    EXPECT_EQ(tracker.data_size(), 260u);
    tracker.set_time_vector(3, name("own"), 1);
    tracker.set_as_fixed_time_vector();
    EXPECT_TRUE(tracker.is_fixed_time_vector());
    EXPECT_EQ(tracker.get_time_vector(3).size(), 12u);
    EXPECT_EQ(tracker.get_time_vector(4).view().as_string_view(), (std::string_view{"time_vector\0", 12}));
    EXPECT_EQ(tracker.next_global_version(), 0);
    EXPECT_EQ(text_of(tracker.get_time_vector(3)), "own");
    EXPECT_EQ(tracker.get_time_vector(4).size(), 0u);
    EXPECT_EQ(yvo::kernel::get_time_vector_tracker().view().as_string_view(),
              (std::string_view{"time_master\0", 12}));
}

TEST(time_vector_tracker, legacy_names)
{
    EXPECT_EQ(text_of(yvo::kernel::generate_time_vector_column_name(7, 3, 12)), "tv3.12.7");
    for (std::string_view yes :
         {std::string_view{"tv3.12.7"}, std::string_view{"tv3..7"}, std::string_view{"tv3.12.7\0", 9}})
        EXPECT_TRUE(yvo::kernel::is_legacy_time_vector_alias(name(yes))) << yes;
    for (std::string_view no : {"tv.1.2", "tv3.12", "tv3.12.7x", "tv3.12.7.1", "TV3.12.7", "time_vector", ""})
        EXPECT_FALSE(yvo::kernel::is_legacy_time_vector_alias(name(no))) << no;
    EXPECT_FALSE(yvo::kernel::is_legacy_time_vector_alias(name(std::string_view{"tv3\0.1.2", 8})));
}

TEST(time_vector_tracker, fingerprints)
{
    using ns = std::chrono::nanoseconds;
    const std::vector<ns> a{ns{1}, ns{2}};
    EXPECT_EQ(yvo::kernel::time_vector_fingerprint(a),
              yvo::kernel::time_vector_fingerprint(std::vector<ns>{ns{1}, ns{2}}));
    EXPECT_NE(yvo::kernel::time_vector_fingerprint(a),
              yvo::kernel::time_vector_fingerprint(std::vector<ns>{ns{1}, ns{3}}));
    EXPECT_NE(yvo::kernel::time_vector_fingerprint(a),
              yvo::kernel::time_vector_fingerprint(std::vector<ns>{ns{1}}));
}

} // namespace YVO_FILE_ID
