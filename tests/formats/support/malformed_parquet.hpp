#pragma once

// Parquet files damaged on purpose, laid out by hand: a page that states
// one value fewer or more than it holds, a page cut short, a dictionary
// index past the dictionary, a chunk placed past the end of the file, and
// footers whose length the file cannot hold. Each goes with what the reader
// answers. The reader tests, IMPORT's end-to-end tests and the fuzz target's
// seeds read the same files.

#include "formats/support/parquet_bytes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::query::test_support {

// The body of a version 1 page of an OPTIONAL column of `rows` rows that
// all have a value: the levels as one RLE run, then `values`.
inline bytes_t all_defined_body(std::int32_t rows, const bytes_t & values)
{
    const bytes_t runs = cat({uleb(static_cast<std::uint64_t>(rows) << 1), {0x01}});
    return cat({le<std::uint32_t>(static_cast<std::uint32_t>(runs.size())), runs, values});
}

// A PLAIN, uncompressed page of `values` whose header states `stated` of
// them.
inline hand_page int64_page(const std::vector<std::int64_t> & values, std::int32_t stated)
{
    bytes_t raw;
    for (const std::int64_t v : values)
        append(raw, le(v));
    const bytes_t body = all_defined_body(static_cast<std::int32_t>(values.size()), raw);
    const auto size = static_cast<std::int32_t>(body.size());
    return {data_page_v1_header(size, size, stated, 0), body};
}

constexpr std::int64_t hand_rows_per_group = 2;
constexpr std::int64_t hand_first_millis = 1'704'067'200'000; // 2024-01-01

// Columns `$timestamp` (milliseconds since 1970, legacy annotation) and
// `v` (int64), both OPTIONAL, in three row groups of two rows: row r is at
// r hours past 2024-01-01 and holds v = 10 r.
inline hand_table time_and_value_in_three_groups()
{
    hand_table table;
    table.columns = {{"$timestamp", 2, cat({named_leaf("$timestamp", 2), {0x25}, zz(9)})},
                     {"v", 2, named_leaf("v", 2)}};
    for (std::int64_t g = 0; g < 3; ++g) {
        std::vector<std::int64_t> times;
        std::vector<std::int64_t> values;
        for (std::int64_t r = g * hand_rows_per_group; r < (g + 1) * hand_rows_per_group; ++r) {
            times.push_back(hand_first_millis + r * 3'600'000);
            values.push_back(r * 10);
        }
        const auto rows = static_cast<std::int32_t>(hand_rows_per_group);
        hand_group & group = table.groups.emplace_back();
        group.rows = hand_rows_per_group;
        group.chunks.resize(2);
        group.chunks[0].pages = {int64_page(times, rows)};
        group.chunks[1].pages = {int64_page(values, rows)};
    }
    return table;
}

struct malformed_parquet
{
    std::string name;
    bytes_t bytes;
    // What the reader answers: for a damaged chunk, after the place it names
    // (row group, column and page); for a damaged footer, when it opens.
    std::string reason;
    bool refused_at_open = false;
};

inline std::vector<malformed_parquet> malformed_parquet_files()
{
    std::vector<malformed_parquet> files;
    const auto damaged_value_chunk = [&](const std::string & name, const std::string & reason,
                                         auto && damage) {
        hand_table table = time_and_value_in_three_groups();
        damage(table.groups[0].chunks[1]);
        files.push_back({name, table.bytes(), "Row group 1, column 2 ('v'): " + reason});
    };
    damaged_value_chunk("page_count_one_short", "Parquet column 'v' holds 1 values in a row group of 2 rows",
                        [](hand_chunk & chunk) { chunk.pages[0] = int64_page({0}, 1); });
    damaged_value_chunk(
        "page_count_one_short_of_its_levels",
        "page 1: Parquet page holds 8 bytes past its values: its sizes, counts or levels are damaged",
        [](hand_chunk & chunk) {
            chunk.pages[0] = int64_page({0, 10}, 1);
        });
    damaged_value_chunk("page_count_one_over",
                        "page 1: Parquet page of column 'v' holds more values than its row group has rows",
                        [](hand_chunk & chunk) {
                            chunk.pages[0] = int64_page({0, 10}, 3);
                        });
    damaged_value_chunk(
        "page_ends_early", "page 1: Parquet page of column 'v' runs past its column chunk",
        [](hand_chunk & chunk) { chunk.pages[0].body.resize(chunk.pages[0].body.size() - 4); });
    damaged_value_chunk("dictionary_index_out_of_range", "page 2: Parquet dictionary index out of range",
                        [](hand_chunk & chunk) {
                            // One entry; both rows index entry 1 (one RLE run, bit width 1).
                            const bytes_t dictionary = le<std::int64_t>(0);
                            const bytes_t body = cat({all_defined_body(2, {}), {0x01, 0x04, 0x01}});
                            const auto size = static_cast<std::int32_t>(body.size());
                            chunk.dictionary = true;
                            chunk.pages = {{dictionary_page_header(8, 8, 1), dictionary},
                                           {data_page_v1_header(size, size, 2, 8), body}};
                        });
    damaged_value_chunk("chunk_offset_past_the_file",
                        "Parquet column chunk of 'v' lies outside the file's data",
                        [](hand_chunk & chunk) { chunk.data_offset = std::int64_t{1} << 40; });
    const auto damaged_footer = [&](const std::string & name, const std::string & reason,
                                    std::uint32_t length) {
        hand_table table = time_and_value_in_three_groups();
        table.footer_length = length;
        files.push_back({name, table.bytes(), reason, true});
    };
    damaged_footer("footer_longer_than_the_file", "Parquet footer length runs past the start of the file",
                   1'000'000);
    damaged_footer("negative_footer_length", "Parquet footer length -10 is negative",
                   static_cast<std::uint32_t>(-10));
    return files;
}

} // namespace yvo::query::test_support
