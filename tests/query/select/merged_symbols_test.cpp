// The aggregates of a symbol column read as their texts before several
// tables' groups meet. A symbol table may hold one text under two codes (a
// text two writers numbered at once, or one an import wrote again): the
// rows of both codes are that text's, and the counts of a frequency map
// add up under it, as a STRING column's would.

#include "query/select/merged_symbols.hpp"

#include "client/readers/symbol_table_sets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

// The counts of a map of texts, by text ("" for no text).
std::map<std::string, std::uint64_t> counts_by_text(const aggregation::partial_result & result)
{
    std::map<std::string, std::uint64_t> out;
    const auto * map = std::get_if<frequency_map<shared_buffer>>(&result.as_variant());
    EXPECT_NE(map, nullptr);
    if (map == nullptr) return out;
    for (const auto & [text, count] : map->counts)
        out[text ? std::string{text->view().as_string_view()} : std::string{}] += count;
    return out;
}

TEST(merged_symbols, the_counts_of_codes_of_one_text_add_up_under_that_text)
{
    symbol_code_texts texts;
    texts.emplace(1, make_shared_buffer(slice{std::string_view{"red"}}));
    texts.emplace(2, make_shared_buffer(slice{std::string_view{"blue"}}));
    texts.emplace(7, make_shared_buffer(slice{std::string_view{"red"}}));
    texts.emplace(9, make_shared_buffer(slice{std::string_view{"red"}}));
    // A code whose text is empty is no value.
    texts.emplace(5, make_shared_buffer(slice{}));
    const struct
    {
        const char * what;
        std::map<std::int64_t, std::uint64_t> codes;
        std::map<std::string, std::uint64_t> by_text;
    } cases[] = {
        {"each text under one code", {{1, 3}, {2, 4}}, {{"red", 3}, {"blue", 4}}},
        {"one text under two codes", {{1, 3}, {7, 5}, {2, 4}}, {{"red", 8}, {"blue", 4}}},
        {"one text under three codes", {{9, 1}, {1, 3}, {7, 5}}, {{"red", 9}}},
        {"codes without a text beside them",
         {{1, 3}, {5, 6}, {client::sym::null_code, 2}, {4, 1}, {7, 2}},
         {{"red", 5}}},
    };
    for (const auto & one : cases) {
        SCOPED_TRACE(one.what);
        frequency_map<std::int64_t> counted;
        std::uint64_t with_text = 0;
        for (const auto & [code, count] : one.codes)
            counted.counts.emplace(code, count);
        for (const auto & [text, count] : one.by_text)
            with_text += count;
        const auto read = aggregate_of_texts(aggregation::partial_result{counted}, texts);
        EXPECT_EQ(counts_by_text(read), one.by_text);
        EXPECT_EQ(aggregation::get_count(read), with_text);
    }
}

} // namespace YVO_FILE_ID
