// The distinct strings of a piece of rows, against a plain map of the same
// strings: strings of every length up to and past 16 bytes that differ in a
// single byte at every position, so that a byte the index leaves out of its
// words makes two strings one.

#include "query/finalize/distinct_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

// Per length 0 to 40: a base string, then one copy per byte position with
// that byte changed, then the base again; each length twice over.
std::vector<std::string> strings_differing_in_one_byte()
{
    std::vector<std::string> out;
    for (int round = 0; round < 2; ++round)
        for (std::size_t length = 0; length <= 40; ++length) {
            std::string base(length, 'a');
            for (std::size_t k = 0; k < length; ++k)
                base[k] = static_cast<char>('a' + k % 26);
            out.push_back(base);
            for (std::size_t k = 0; k < length; ++k) {
                std::string changed = base;
                changed[k] = static_cast<char>(changed[k] ^ 0x40);
                out.push_back(changed);
            }
            out.push_back(base);
        }
    return out;
}

TEST(distinct_bytes, tells_apart_strings_that_differ_in_any_one_byte)
{
    const std::vector<std::string> strings = strings_differing_in_one_byte();
    std::vector<slice> values;
    for (const std::string & text : strings)
        values.push_back(slice{std::string_view{text}});
    // Two slots per value, as two byte positions of a row would take.
    std::vector<std::uint32_t> slots(2 * values.size(), 7);
    distinct_bytes distinct;
    distinct.add(values.data(), values.size(), slots.data(), 2);

    std::map<std::string, std::uint32_t> first_index;
    std::map<std::string, std::uint64_t> uses;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const std::string & text = strings[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(slots[2 * i + 1], 7u);
        if (text.empty()) {
            EXPECT_EQ(slots[2 * i], distinct_bytes::no_bytes);
            continue;
        }
        const auto [at, fresh] = first_index.emplace(text, static_cast<std::uint32_t>(order.size()));
        if (fresh) order.push_back(text);
        ++uses[text];
        EXPECT_EQ(slots[2 * i], at->second);
    }
    const auto & entries = distinct.entries();
    ASSERT_EQ(entries.size(), order.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(std::string{entries[k].bytes}, order[k]);
        EXPECT_EQ(entries[k].uses, uses[order[k]]);
    }
}

// Enough distinct strings to grow the index many times over, each seen
// three times.
TEST(distinct_bytes, keeps_every_string_as_the_index_grows)
{
    std::vector<std::string> strings;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 20'000; ++k)
            strings.push_back((k % 2 == 0 ? "s" : "a much longer string, past sixteen bytes ") + std::to_string(k));
    std::vector<slice> values;
    for (const std::string & text : strings)
        values.push_back(slice{std::string_view{text}});
    std::vector<std::uint32_t> slots(values.size());
    distinct_bytes distinct;
    distinct.add(values.data(), values.size(), slots.data(), 1);
    ASSERT_EQ(distinct.entries().size(), 20'000u);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        ASSERT_EQ(slots[i], i % 20'000) << i;
        ASSERT_EQ(std::string{distinct.entries()[slots[i]].bytes}, strings[i]);
    }
    for (const auto & entry : distinct.entries())
        EXPECT_EQ(entry.uses, 3u);
}

} // namespace YVO_FILE_ID
