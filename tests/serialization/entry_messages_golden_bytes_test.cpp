// Golden bytes of the single-entry request messages: each payload below is
// written by hand from the message's field table (u16 message number, a zero
// byte, then the fields), never by the codec under test. The test node reads
// these messages with the same codec, so only bytes fixed here catch a wrong
// message number or field order that both sides would share.

#include "serialization/protocol/blob_messages.hpp"
#include "wire_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

namespace p = yvo::protocol;

// The alias "a" with its terminating zero, and its wire form: length 2, 61 00.
const std::string alias{"a", 2};
const bytes alias_bytes{0x02, 0x61, 0x00};

boost::asio::const_buffer span(const std::string & text)
{
    return {text.data(), text.size()};
}

template <typename Message>
void expect_payload(const Message & message, std::uint64_t kind, const bytes & wire)
{
    const auto [error, payload, owner] = p::serialize_as_payload(message);
    ASSERT_FALSE(error);
    EXPECT_EQ(payload.kind, kind);
    EXPECT_EQ(bytes(payload.data, payload.data + payload.size), wire);
}

// Expiry {0, 0} (never) is two zero varints; {0, -1} (keep) is 0 then the
// ten-byte varint of -1.
const bytes never{0x00, 0x00};
const bytes keep{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
const yvo::timespec keep_expiry{0, -1};
// {1 700 000 000 s, 999 999 999 ns}.
const yvo::timespec late_expiry{1'700'000'000, 999'999'999};
const bytes late{0x80, 0xE2, 0xCF, 0xAA, 0x06, 0xFF, 0x93, 0xEB, 0xDC, 0x03};

TEST(entry_messages_golden_bytes, integer_put_and_update)
{
    // Number 70 (46 00), class 5; the value 5 as 8 bytes, never expires.
    expect_payload(p::integer::put{{}, span(alias), 5, {}}, 5,
                   concat({{0x46, 0x00, 0x00}, alias_bytes, {0x05, 0, 0, 0, 0, 0, 0, 0}, never}));
    // Number 71 (47 00); -2 in two's complement; keeps its expiry.
    expect_payload(
        p::integer::update{{}, span(alias), -2, keep_expiry}, 5,
        concat({{0x47, 0x00, 0x00}, alias_bytes, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, keep}));
    expect_payload(
        p::integer::put{{}, span(alias), 0x0102030405060708, late_expiry}, 5,
        concat({{0x46, 0x00, 0x00}, alias_bytes, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, late}));
}

TEST(entry_messages_golden_bytes, blob_put_and_update)
{
    const std::string abc{"abc"};
    // The documented example: 1E 00 00 02 61 00 03 61 62 63 00 00.
    expect_payload(p::blob::put{{}, span(alias), span(abc), {}}, 5,
                   bytes{0x1E, 0x00, 0x00, 0x02, 0x61, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00});
    expect_payload(p::blob::put{{}, span(alias), span(abc), keep_expiry}, 5,
                   concat({{0x1E, 0x00, 0x00, 0x02, 0x61, 0x00, 0x03, 0x61, 0x62, 0x63}, keep}));
    // Number 31 (1F 00); 200 content bytes take the length C8 01.
    const std::string long_content(200, 'x');
    expect_payload(p::blob::update{{}, span(alias), span(long_content), late_expiry}, 5,
                   concat({{0x1F, 0x00, 0x00}, alias_bytes, {0xC8, 0x01}, repeat('x', 200), late}));
    // An empty content is the single length byte 00.
    expect_payload(p::blob::update{{}, span(alias), {}, {}}, 5,
                   concat({{0x1F, 0x00, 0x00}, alias_bytes, {0x00}, never}));
}

TEST(entry_messages_golden_bytes, get_and_update_and_compare_and_swap)
{
    const std::string next{"nw"};
    const std::string comparand{"c"};
    // Number 32 (20 00): alias, new content, entry type 0 (blob), expiry.
    expect_payload(p::blob::get_and_update{{}, span(alias), span(next), 0, {}}, 5,
                   concat({{0x20, 0x00, 0x00}, alias_bytes, {0x02, 'n', 'w'}, {0x00}, never}));
    // Number 162 (A2 00): the expected entry type is 12 (string).
    expect_payload(p::string::get_and_update{{}, span(alias), span(next), 12, late_expiry}, 5,
                   concat({{0xA2, 0x00, 0x00}, alias_bytes, {0x02, 'n', 'w'}, {0x0C}, late}));
    // Number 34 (22 00): alias, new content, comparand, expiry.
    expect_payload(p::blob::compare_and_swap{{}, span(alias), span(next), span(comparand), {}}, 5,
                   concat({{0x22, 0x00, 0x00}, alias_bytes, {0x02, 'n', 'w'}, {0x01, 'c'}, never}));
    // Number 164 (A4 00).
    expect_payload(p::string::compare_and_swap{{}, span(alias), span(next), span(comparand), keep_expiry}, 5,
                   concat({{0xA4, 0x00, 0x00}, alias_bytes, {0x02, 'n', 'w'}, {0x01, 'c'}, keep}));
}

TEST(entry_messages_golden_bytes, merge_and_partial_compare_and_swap)
{
    const std::string abc{"abc"};
    const std::string comparand{"c"};
    // Number 33 (21 00), class 1: alias, content, offset 300 (AC 02), then
    // truncate as 0x80 (true) or 0x04 (false), expiry.
    expect_payload(
        p::blob::merge{{}, span(alias), span(abc), 300, true, {}}, 1,
        concat({{0x21, 0x00, 0x00}, alias_bytes, {0x03, 'a', 'b', 'c'}, {0xAC, 0x02, 0x80}, never}));
    expect_payload(p::blob::merge{{}, span(alias), {}, 0, false, keep_expiry}, 1,
                   concat({{0x21, 0x00, 0x00}, alias_bytes, {0x00}, {0x00, 0x04}, keep}));
    // Number 36 (24 00): alias, new content, comparand, offset, expiry.
    expect_payload(
        p::blob::compare_and_swap_partial{{}, span(alias), span(abc), span(comparand), 2, {}}, 5,
        concat({{0x24, 0x00, 0x00}, alias_bytes, {0x03, 'a', 'b', 'c'}, {0x01, 'c'}, {0x02}, never}));
}

TEST(entry_messages_golden_bytes, string_put_and_update)
{
    const std::string text{"hi"};
    // Numbers 160 (A0 00) and 161 (A1 00), the layout of the blob put.
    expect_payload(p::string::put{{}, span(alias), span(text), {}}, 5,
                   concat({{0xA0, 0x00, 0x00}, alias_bytes, {0x02, 'h', 'i'}, never}));
    expect_payload(p::string::update{{}, span(alias), span(text), late_expiry}, 5,
                   concat({{0xA1, 0x00, 0x00}, alias_bytes, {0x02, 'h', 'i'}, late}));
}

TEST(entry_messages_golden_bytes, double_messages)
{
    // 1.5 is 3FF8 0000 0000 0000, sent as its eight little-endian bytes.
    const bytes one_and_a_half{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    // Numbers 60 to 62 (3C, 3D, 3E); an add keeps the expiry: 0 then -1.
    expect_payload(p::double_::put{{}, span(alias), 1.5, {}}, 5,
                   concat({{0x3C, 0x00, 0x00}, alias_bytes, one_and_a_half, never}));
    expect_payload(p::double_::update{{}, span(alias), -0.25, late_expiry}, 5,
                   concat({{0x3D, 0x00, 0x00}, alias_bytes, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, late}));
    expect_payload(p::double_::add{{}, span(alias), 1.5, keep_expiry}, 5,
                   concat({{0x3E, 0x00, 0x00}, alias_bytes, one_and_a_half, keep}));
}

TEST(entry_messages_golden_bytes, timestamp_messages)
{
    // Numbers 65 to 67 (41, 42, 43): alias, value seconds and nanoseconds as
    // varints, then the expiry.
    expect_payload(p::timestamp::put{{}, span(alias), {1, 2}, {}}, 5,
                   concat({{0x41, 0x00, 0x00}, alias_bytes, {0x01, 0x02}, never}));
    expect_payload(p::timestamp::update{{}, span(alias), late_expiry, late_expiry}, 5,
                   concat({{0x42, 0x00, 0x00}, alias_bytes, late, late}));
    expect_payload(p::timestamp::add{{}, span(alias), {300, 0}, keep_expiry}, 5,
                   concat({{0x43, 0x00, 0x00}, alias_bytes, {0xAC, 0x02, 0x00}, keep}));
}

TEST(entry_messages_golden_bytes, tag_inserts)
{
    const std::string link{"t\0", 2};
    // Numbers 90 (5A 00) and 91 (5B 00), class 1: the alias alone.
    expect_payload(p::tag::root_insert{{}, span(link)}, 1, bytes{0x5A, 0x00, 0x00, 0x02, 't', 0x00});
    expect_payload(p::tag::leaf_insert{{}, span(link)}, 1, bytes{0x5B, 0x00, 0x00, 0x02, 't', 0x00});
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
