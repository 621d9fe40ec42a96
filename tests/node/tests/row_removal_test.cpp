// Rows removed from an entry: the rows kept stay in their order with every
// cell they had (fixed-width, text, timestamp and absent cells alike),
// whatever rows go, and the entry's time blocks follow.

#include "node/stores/push_store.hpp"
#include "node/stores/stored_columns.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using protocol::ts::column_kind;
using test_node::stored_shard;

constexpr std::size_t rows = 1'500;

// An entry whose rows each differ in every column: an integer, a double, a
// text of varying length, a timestamp, and an integer on every fifth row only.
stored_shard entry()
{
    stored_shard shard;
    for (std::size_t r = 0; r < rows; ++r)
        shard.times.push_back(static_cast<std::int64_t>(r % 7 == 0 ? 9'000'000 - r : 1'000 + 3 * r));
    for (std::size_t r = 0; r < rows; ++r) {
        const auto n = static_cast<std::int64_t>(r);
        test_node::set_cell(shard, "n", column_kind::int64, r, n);
        test_node::set_cell(shard, "d", column_kind::double_, r, 0.5 * static_cast<double>(r));
        test_node::set_cell(shard, "s", column_kind::buffer, r, std::string(r % 11, 'x') + std::to_string(r));
        test_node::set_cell(shard, "t", column_kind::timespec, r, yvo::timespec{n, 7});
        if (r % 5 == 0) test_node::set_cell(shard, "sparse", column_kind::int64, r, -n);
    }
    shard.times_changed_from(0);
    return shard;
}

std::string row_text(const stored_shard & shard, std::size_t r)
{
    std::string row = std::to_string(shard.times[r]);
    for (const auto & [name, column] : shard.columns)
        row += " " + name + "=" + (column.present[r] ? test_node::cell_text(column, r) : "-");
    return row;
}

struct removal_case
{
    const char * name;
    std::function<bool(std::size_t row)> removed;
};

TEST(row_removal, the_rows_kept_keep_their_order_and_cells)
{
    const std::vector<removal_case> cases = {
        {"no row", [](std::size_t) { return false; }},
        {"the first row", [](std::size_t r) { return r == 0; }},
        {"the last row", [](std::size_t r) { return r == rows - 1; }},
        {"one row in the middle", [](std::size_t r) { return r == 700; }},
        {"a run across blocks", [](std::size_t r) { return r >= 500 && r < 1'100; }},
        {"every other row", [](std::size_t r) { return r % 2 == 1; }},
        {"runs of three every tenth row", [](std::size_t r) { return r % 10 < 3; }},
        {"all but the last row", [](std::size_t r) { return r != rows - 1; }},
        {"every row", [](std::size_t) { return true; }},
    };
    for (const auto & c : cases) {
        auto shard = entry();
        std::vector<std::uint8_t> keep(rows, 1);
        std::vector<std::string> expected;
        for (std::size_t r = 0; r < rows; ++r) {
            keep[r] = c.removed(r) ? 0 : 1;
            if (keep[r]) expected.push_back(row_text(shard, r));
        }
        test_node::keep_rows(shard, keep);
        std::vector<std::string> kept;
        for (std::size_t r = 0; r < shard.size(); ++r)
            kept.push_back(row_text(shard, r));
        EXPECT_EQ(kept, expected) << c.name;
        for (const auto & [name, column] : shard.columns) {
            EXPECT_EQ(column.present.size(), shard.size()) << c.name << ", " << name;
            if (column.kind == column_kind::buffer) {
                EXPECT_EQ(column.spans.size(), shard.size()) << c.name;
            }
        }
        EXPECT_EQ(shard.blocks.rows(), shard.size()) << c.name;
    }
}

} // namespace YVO_FILE_ID
