#include "serialization/protocol/ts/batch_push.hpp"

#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::protocol::ts;
using bytes = std::vector<std::uint8_t>;

bytes payload_of(const yvo::protocol::serialized_payload & serialized)
{
    const auto & payload = std::get<1>(serialized);
    return bytes(payload.data, payload.data + payload.size);
}

// A table "t" with one int64 column "v" (index 0), shard size 1000 ms, no
// time to live, flags 1; shard "b" starting at 2000 ms.
struct fixture
{
    std::vector<std::string> names{"v"};
    std::vector<yvo::kernel::ts_column_index> indexes{0};
    std::vector<std::int64_t> offsets{5, 300};
    std::vector<std::int64_t> values{-1, 2};

    batch_push_data data()
    {
        batch_push_data d;
        d.table = "t";
        d.table_info.columns.emplace(
            "v", yvo::kernel::column_info{yvo::kernel::column_type::int64, 0, std::nullopt});
        d.table_info.shard_size = 1000;
        d.table_info.ttl = 0;
        d.table_info.flags = 1;
        d.shard = "b";
        d.shard_start = 2000;
        d.timestamps = offsets;
        d.columns = names;
        d.column_indexes = indexes;
        d.column_data.push_back({column_kind::int64, values.data(), values.size()});
        return d;
    }
};

// The common part of the fixture's messages, written out by hand.
bytes common_part()
{
    return {
        0x01, 't',                          // table
        0x01, 0x01, 'v',  0x02, 0x00, 0x04, // one column: "v", int64, index 0, no symbol table
        0xE8, 0x07, 0x00, 0x01,             // shard size 1000, ttl 0, flags 1
        0x01, 'b',                          // shard
        0xD0, 0x0F,                         // shard start 2000
        0x02, 5,    0,    0,    0,    0,    0,    0,    0, 0x2C, 0x01, 0, 0, 0, 0, 0,
        0,                                                 // two offsets: 5, 300
        0x01, 0x01, 'v',                                   // column names
        0x01, 0,    0,    0,    0,    0,    0,    0,    0, // column indexes
        0x01, 0x00, 0x02,                                  // one column of kind int64 with two values
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0,    0,    0, 0, 0, 0, 0,
    };
}

bytes concat(bytes head, const bytes & tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(batch_push_messages, the_three_payloads_are_written_field_by_field)
{
    fixture f;
    batch_push fast{f.data(), 1, 2};
    fast.data.where_duplicate = {static_cast<yvo::kernel::ts_column_index>(-1)};
    const bytes duplicates{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto pushed = serialize_as_payload(fast);
    EXPECT_EQ(payload_of(pushed), concat(concat({0x90, 0x00, 0x01, 0x01, 0x02}, common_part()), duplicates));
    EXPECT_EQ(std::get<1>(pushed).kind, 0u);

    batch_push_async async{f.data(), 1};
    EXPECT_EQ(payload_of(serialize_as_payload(async)),
              concat(concat({0x92, 0x00, 0x01, 0x01}, common_part()), bytes{0x00}));

    // Ranges as four LEB128 numbers each; a negative field takes ten bytes.
    const std::vector<yvo::time::interval> ranges{{{2, 500}, {3, 0}}, {{-1, 0}, {0, 1}}};
    batch_push_truncate truncate{f.data(), ranges};
    const bytes range_bytes{0x02, 0x02, 0xF4, 0x03, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01};
    const auto truncated = serialize_as_payload(truncate);
    EXPECT_EQ(payload_of(truncated), concat(concat({0x91, 0x00, 0x01}, common_part()), range_bytes));
    EXPECT_EQ(std::get<1>(truncated).kind, 1u);
}

TEST(batch_push_messages, buffers_timespecs_symbol_tables_and_tables_without_timestamps)
{
    const std::string a = "ab";
    const byte_range texts[] = {{a.data(), 2}, {nullptr, 0}};
    const std::int64_t times[] = {7, 8};
    const std::vector<std::string> names{"s", "w"};
    const std::vector<yvo::kernel::ts_column_index> indexes{1, 0};
    batch_push message;
    auto & d = message.data;
    d.table = "x";
    d.table_info.columns.emplace(
        "w", yvo::kernel::column_info{yvo::kernel::column_type::timestamp, 0, std::nullopt});
    d.table_info.columns.emplace("s", yvo::kernel::column_info{yvo::kernel::column_type::symbol, 1, "q"});
    d.table_info.shard_size = 1;
    d.table_info.flags = 4;
    d.shard = "";
    d.columns = names;
    d.column_indexes = indexes;
    d.column_data.push_back({column_kind::buffer, texts, 2});
    d.column_data.push_back({column_kind::timespec, times, 1});
    const bytes expected{
        0x90, 0x00, 0x01, 0x00, 0x00, 0x01, 'x',  0x02, 0x01, 's', 0x05,
        0x01, 0x80, 0x01, 'q',  0x01, 'w',  0x03, 0x00, 0x04, // name order: s, w
        0x01, 0x00, 0x04,                                     // shard size, ttl, flags
        0x00, 0x00,                                           // empty shard name, start 0
        0x00,                                                 // no timestamps
        0x02, 0x01, 's',  0x01, 'w',  0x02, 1,    0,    0,    0,   0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,
        0x02,                               // two columns
        0x02, 0x02, 0x02, 'a',  'b',  0x00, // buffers: "ab" and an empty one
        0x03, 0x01, 7,    0,    0,    0,    0,    0,    0,    0,   8,
        0,    0,    0,    0,    0,    0,    0, // one timespec {7, 8}
        0x00,                                  // no duplicates
    };
    const auto payload = payload_of(serialize_as_payload(message));
    EXPECT_EQ(payload, expected);
    for (std::size_t i = 0; i < std::min(payload.size(), expected.size()); ++i)
        ASSERT_EQ(int(payload[i]), int(expected[i])) << "at byte " << i;
    // The measure a push takes beforehand gives the same bytes, in one
    // buffer and in runs.
    auto measured = message;
    measured.data.column_data[0].measure = measure_buffers(texts, 2);
    EXPECT_EQ(payload_of(serialize_as_payload(measured)), expected);
    EXPECT_EQ(payload_of(serialize_in_runs(measured)), expected);

    decoded_batch_push decoded;
    ASSERT_FALSE(decode_batch_push({payload.data(), payload.size()}, decoded));
    ASSERT_EQ(decoded.table_info.columns.size(), 2u);
    EXPECT_EQ(decoded.table_info.columns.at("s").symtable, std::optional<std::string>{"q"});
    EXPECT_EQ(decoded.table_info.columns.at("w").type, yvo::kernel::column_type::timestamp);
    EXPECT_EQ(decoded.table_info.flags, 4u);
    ASSERT_EQ(decoded.column_data.size(), 2u);
    EXPECT_EQ(decoded.column_data[0].buffers, (std::vector<std::string_view>{"ab", ""}));
    EXPECT_EQ(decoded.column_data[1].words, (std::vector<std::int64_t>{7, 8}));
    EXPECT_TRUE(decoded.timestamps.empty());
}

// Lengths and their prefixes (seven bits a byte: one byte up to 127, two
// from 128, three from 16 384, four from 2 MiB); a sum that wraps is flagged.
TEST(batch_push_messages, buffer_measures_sum_lengths_and_prefixes)
{
    const std::string long_text(1 << 21, 'x');
    const byte_range values[] = {{nullptr, 0},
                                 {long_text.data(), 127},
                                 {long_text.data(), 128},
                                 {long_text.data(), 16'383},
                                 {long_text.data(), 16'384},
                                 {long_text.data(), 1 << 21}};
    const auto measure = measure_buffers(values, 6);
    EXPECT_EQ(measure.lengths, 255u + 16'383 + 16'384 + (1 << 21));
    EXPECT_EQ(measure.prefixes, 1u + 1 + 2 + 2 + 3 + 4);
    EXPECT_FALSE(measure.overflow);
    const byte_range huge[] = {{nullptr, ~std::uint64_t{0}}, {nullptr, 2}};
    const auto wrapped = measure_buffers(huge, 2);
    EXPECT_TRUE(wrapped.overflow);
    EXPECT_EQ(wrapped.lengths, 1u);
}

// Long runs of words stay in the caller's arrays; joined, the runs are the
// bytes of the one-buffer payload.
TEST(batch_push_messages, a_payload_in_runs_views_the_long_columns_and_has_the_same_bytes)
{
    constexpr std::size_t rows = 10'000;
    fixture f;
    f.offsets.resize(rows);
    f.values.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        f.offsets[i] = static_cast<std::int64_t>(i);
        f.values[i] = -static_cast<std::int64_t>(i);
    }
    const std::string text = "x";
    std::vector<byte_range> texts(rows, byte_range{text.data(), 1});
    f.names.push_back("s");
    f.indexes.push_back(1);
    batch_push message{f.data(), 1, 0};
    message.data.table_info.columns.emplace(
        "s", yvo::kernel::column_info{yvo::kernel::column_type::string, 1, std::nullopt});
    message.data.column_data.push_back({column_kind::buffer, texts.data(), rows});
    // A short run is copied.
    const std::vector<yvo::kernel::ts_column_index> duplicates{0};
    message.data.where_duplicate = duplicates;

    const auto whole = serialize_as_payload(message);
    const auto in_runs = serialize_in_runs(message);
    const auto & payload = std::get<1>(in_runs);
    ASSERT_NE(payload.runs, nullptr);
    // Header and names; offsets; the counts between; values; texts and the tail.
    ASSERT_EQ(payload.run_count, 5u);
    EXPECT_EQ(payload.runs[1].data(), static_cast<const void *>(f.offsets.data()));
    EXPECT_EQ(payload.runs[3].data(), static_cast<const void *>(f.values.data()));
    EXPECT_EQ(payload.data, payload.runs[0].data());
    bytes joined;
    for (std::size_t r = 0; r < payload.run_count; ++r) {
        const auto * first = static_cast<const std::uint8_t *>(payload.runs[r].data());
        joined.insert(joined.end(), first, first + payload.runs[r].size());
    }
    EXPECT_EQ(joined.size(), payload.size);
    EXPECT_EQ(joined, payload_of(whole));
    EXPECT_EQ(payload.kind, std::get<1>(whole).kind);
}

// Many values are written in pieces of rows side by side: the values
// section is the lengths and bytes of every value in row order, whatever
// piece a value falls in, with prefixes of one to four bytes on both sides of
// a piece's first row. A measure that does not match the values refuses the
// payload instead of writing past a piece or leaving a gap.
TEST(batch_push_messages, many_values_written_in_pieces_keep_their_order_and_room)
{
    constexpr std::size_t rows = 200'003;
    const std::string text(1 << 21, 'y');
    std::vector<byte_range> values(rows);
    for (std::size_t k = 0; k < rows; ++k)
        values[k] = {text.data() + k % 7, k % 300};
    values[0] = {nullptr, 0};
    values[65'535] = {text.data(), 16'384};
    values[65'536] = {text.data(), 1 << 21};
    values[rows - 1] = {text.data(), 128};
    bytes section;
    for (const auto & value : values) {
        for (std::uint64_t length = value.size;; length >>= 7) {
            section.push_back(static_cast<std::uint8_t>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0)));
            if (length < 0x80) break;
        }
        const auto * first = static_cast<const std::uint8_t *>(value.data);
        section.insert(section.end(), first, first + value.size);
    }
    section.push_back(0x00); // no duplicates

    fixture f;
    f.offsets.clear();
    f.names = {"s"};
    batch_push message{f.data(), 1, 0};
    message.data.table_info.columns.clear();
    message.data.table_info.columns.emplace(
        "s", yvo::kernel::column_info{yvo::kernel::column_type::string, 0, std::nullopt});
    message.data.column_data = {{column_kind::buffer, values.data(), rows}};
    for (const bool in_runs : {false, true}) {
        SCOPED_TRACE(in_runs);
        const auto payload = payload_of(in_runs ? serialize_in_runs(message) : serialize_as_payload(message));
        ASSERT_GT(payload.size(), section.size());
        EXPECT_TRUE(std::equal(section.begin(), section.end(),
                               payload.end() - static_cast<std::ptrdiff_t>(section.size())));
    }

    const auto measure = measure_buffers(values.data(), rows);
    for (const std::int64_t off_by : {-1, 1}) {
        SCOPED_TRACE(off_by);
        auto wrong = message;
        wrong.data.column_data[0].measure = measure;
        wrong.data.column_data[0].measure->lengths += static_cast<std::uint64_t>(off_by);
        try {
            (void)serialize_in_runs(wrong);
            ADD_FAILURE() << "a payload of a wrong measure was written";
        } catch (const std::logic_error & refused) {
            EXPECT_STREQ(refused.what(), "batch push payload size mismatch");
        }
    }
}

TEST(batch_push_messages, decoding_refuses_short_and_oversized_inputs)
{
    fixture f;
    batch_push message{f.data(), 0, 0};
    const auto payload = payload_of(serialize_as_payload(message));
    for (std::size_t cut = 0; cut < payload.size(); ++cut) {
        decoded_batch_push decoded;
        EXPECT_TRUE(decode_batch_push({payload.data(), cut}, decoded)) << cut;
    }
    // A count far beyond the bytes left is refused before anything is sized.
    bytes huge{0x90, 0x00, 0x01, 0x00, 0x00, 0x01, 't', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    decoded_batch_push decoded;
    EXPECT_TRUE(decode_batch_push({huge.data(), huge.size()}, decoded));
}

// The column's alternative index is one byte of 0 to 3: any other value is
// an unexpected byte, told apart from a cut payload, whatever follows it.
TEST(batch_push_messages, decoding_refuses_column_kinds_beyond_three)
{
    // The asynchronous message of the fixture, its one column's kind byte
    // replaced; the two words that follow it read as two int64 or double
    // values, or as one timestamp.
    const bytes head = concat({0x92, 0x00, 0x01, 0x01}, common_part());
    const std::size_t kind_at = head.size() - 18;
    ASSERT_EQ(head[kind_at], 0x00);
    struct kind_case
    {
        std::uint8_t kind;
        bool accepted;
    };
    const kind_case cases[] = {{0, true},  {1, true},     {2, false},   {4, false},
                               {5, false}, {0x80, false}, {0xFF, false}};
    for (const auto & c : cases) {
        bytes payload = concat(head, bytes{0x00});
        payload[kind_at] = c.kind;
        decoded_batch_push decoded;
        const auto error = decode_batch_push({payload.data(), payload.size()}, decoded);
        if (c.accepted) {
            EXPECT_FALSE(error) << int{c.kind} << ": " << error.message();
            ASSERT_EQ(decoded.column_data.size(), 1u);
            EXPECT_EQ(static_cast<unsigned>(decoded.column_data[0].kind), c.kind);
        } else if (c.kind == 2) {
            // A timestamp takes 16 bytes: two values need 32.
            EXPECT_EQ(error, yvo::serialization::make_error_code(yvo::serialization::error::truncated_input));
        } else {
            EXPECT_EQ(error, yvo::serialization::make_error_code(yvo::serialization::error::unexpected_byte))
                << int{c.kind};
        }
    }
}

} // namespace YVO_FILE_ID
