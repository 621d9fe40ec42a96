#include "client/entries/aliases_list.hpp"
#include "serialization/kernel/search_result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::client {
namespace YVO_FILE_ID {

kernel::search_result result(const std::string & alias, int type)
{
    kernel::search_result out;
    out.alias = yvo::buffer{slice{alias}};
    out.type = static_cast<kernel::entry_type>(static_cast<std::uint8_t>(type));
    return out;
}

std::vector<std::string> texts(aliases_list & list)
{
    list.update_pointers();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list.get_pointers()[i]);
    return out;
}

TEST(search_result, order_is_bytes_then_signed_type)
{
    // Unsigned bytes, the shorter first on a common prefix.
    EXPECT_LT(result("a", 0), result("b", 0));
    EXPECT_LT(result("a", 0), result("ab", 0));
    EXPECT_LT(result("z", 0), result("\xC3\xA9", 0));
    EXPECT_LT(result("", 1), result("a", 0));
    // Same alias: the type as a signed byte, so 255 (-1) comes first.
    EXPECT_LT(result("a", 255), result("a", 0));
    EXPECT_LT(result("a", 0), result("a", 1));
    EXPECT_FALSE(result("a", 1) < result("a", 1));
    EXPECT_EQ(result("a", 1), result("a", 1));
    EXPECT_FALSE(result("a", 1) == result("a", 0));
}

TEST(search_result, decoding_checks_sizes_before_allocating)
{
    // Two results: "ab" (blob) and "c" (integer).
    const std::vector<std::uint8_t> wire{0x02, 0x02, 'a', 'b', 0x00, 0x01, 'c', 0x01};
    serialization::read_view input{wire.data(), wire.size()};
    std::vector<kernel::search_result> results;
    ASSERT_FALSE(kernel::decode_search_results(input, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], result("ab", 0));
    EXPECT_EQ(results[1], result("c", 1));

    for (const std::vector<std::uint8_t> & bad :
         {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, std::vector<std::uint8_t>{0x01, 0x05, 'a'},
          std::vector<std::uint8_t>{0x01, 0x01, 'a'}}) {
        serialization::read_view truncated{bad.data(), bad.size()};
        EXPECT_TRUE(kernel::decode_search_results(truncated, results));
    }
}

TEST(aliases_list, sorted_merges_drop_duplicates)
{
    aliases_list list;
    const std::vector<kernel::search_result> first = [] {
        std::vector<kernel::search_result> v;
        v.push_back(result("b", 0));
        v.push_back(result("d", 0));
        v.push_back(result("d", 0));
        return v;
    }();
    list.add_sorted(first);
    const std::vector<kernel::search_result> second = [] {
        std::vector<kernel::search_result> v;
        v.push_back(result("a", 0));
        v.push_back(result("b", 0));
        v.push_back(result("b", 1));
        return v;
    }();
    list.add_sorted(second);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "b", "d"}));
    EXPECT_EQ(list.entries()[2].type, kernel::entry_type::integer);
    list.truncate(2);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b"}));
    list.add_sorted({});
    EXPECT_EQ(list.size(), 2u);
}

TEST(aliases_list, every_alias_ends_with_a_zero_whatever_its_source)
{
    aliases_list list;
    // The first alias came terminated, the others did not.
    std::vector<kernel::search_result> mixed;
    mixed.push_back(result(std::string("a\0", 2), 0));
    mixed.push_back(result("b", 0));
    mixed.push_back(result("", 0));
    list.add_unsorted(mixed);
    list.update_pointers();
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto & alias = list.entries()[i].alias;
        ASSERT_FALSE(alias.empty());
        EXPECT_EQ(alias.data()[alias.size() - 1], 0);
    }
    EXPECT_STREQ(list.get_pointers()[0], "a");
    EXPECT_STREQ(list.get_pointers()[1], "b");
    EXPECT_STREQ(list.get_pointers()[2], "");
    // Done twice, nothing grows.
    list.update_pointers();
    EXPECT_EQ(list.entries()[1].alias.size(), 2u);
}

} // namespace YVO_FILE_ID
} // namespace yvo::client
