// A push's rows as a stored shard: the shard keeps room for about its own
// values, whatever room the decoding vectors had from an earlier, larger push
// (a node that took a million rows once and then one row at a time must not
// keep megabytes a row), while a shard that fills most of its vectors keeps
// them as they are.

#include "node/stores/spare_room.hpp"
#include "node/stores/stored_columns.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using protocol::ts::column_kind;

// A push of `rows` rows into columns `n` (int64) and `s` (string), whose
// vectors have room for `room` values, as the decoding room of a push of
// `room` rows would.
protocol::ts::decoded_batch_push push_of(std::size_t rows, std::size_t room, const std::string & text)
{
    protocol::ts::decoded_batch_push message;
    message.table = "t";
    message.table_info.flags = 1;
    message.timestamps.reserve(room);
    message.timestamps.assign(rows, 5);
    message.columns = {"n", "s"};
    auto & numbers = message.column_data.emplace_back();
    numbers.kind = column_kind::int64;
    numbers.words.reserve(room);
    numbers.words.assign(rows, 7);
    auto & texts = message.column_data.emplace_back();
    texts.kind = column_kind::buffer;
    texts.buffers.assign(rows, std::string_view{text});
    return message;
}

TEST(stored_room, a_shard_keeps_room_for_about_its_own_rows)
{
    const std::string text = "abcdefgh";
    struct case_
    {
        const char * name;
        std::size_t rows;
        std::size_t room;
        // The most values any of the shard's vectors may have room for.
        std::size_t most;
    };
    const case_ cases[] = {
        {"one row after a push of a million", 1, 1'000'000, 64},
        {"a hundred rows after a push of 100 000", 100, 100'000, 200},
        {"a push that fills its room", 90'000, 100'000, 100'000},
    };
    for (const auto & c : cases) {
        test_node::spare_room room;
        // What earlier pushes left: large vectors of every kind.
        room.keep(std::vector<std::int64_t>(c.room));
        room.keep(test_node::spare_room::span_list(c.room));
        room.keep(std::string(c.room * text.size(), 'x'));
        room.keep(std::vector<std::uint8_t>(c.room));
        auto message = push_of(c.rows, c.room, text);
        test_node::stored_shard shard;
        ASSERT_TRUE(test_node::shard_of_push(message, shard, &room)) << c.name;
        ASSERT_EQ(shard.size(), c.rows) << c.name;
        EXPECT_LE(shard.times.capacity(), c.most) << c.name;
        const auto & numbers = shard.columns.at("n");
        EXPECT_LE(numbers.words.capacity(), c.most) << c.name;
        EXPECT_LE(numbers.present.capacity(), c.most) << c.name;
        const auto & texts = shard.columns.at("s");
        EXPECT_LE(texts.spans.capacity(), c.most) << c.name;
        EXPECT_LE(texts.bytes.capacity(), c.most * (text.size() + 1)) << c.name;
        // The values are the push's.
        EXPECT_EQ(shard.times.back(), 5) << c.name;
        EXPECT_EQ(numbers.words.back(), 7) << c.name;
        EXPECT_EQ(texts.bytes_at(c.rows - 1), text) << c.name;
    }
}

} // namespace YVO_FILE_ID
