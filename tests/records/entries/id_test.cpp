#include "records/entries/id.hpp"

#include "crypto/skein.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::id;

constexpr std::uint64_t ones = ~std::uint64_t{0};

TEST(id, positional_places_are_evenly_spaced)
{
    const struct
    {
        std::uint64_t position, count;
        const char * text;
    } cases[] = {
        {1, 1, "0-0-0-1"},
        {2, 4, "4000000000000000-0-0-1"},
        {3, 4, "8000000000000000-0-0-1"},
        {4, 4, "c000000000000000-0-0-1"},
        {2, 3, "5555555500000000-0-0-1"},
        {0, 4, "0-0-0-0"},
        {5, 4, "0-0-0-0"},
        {1, 0, "0-0-0-0"},
        {0, 0, "0-0-0-0"},
        // (position - 1) x 2^32 is a 64-bit product: the bits above bit 63 are lost.
        {ones, ones, "0-0-0-1"},
        {(std::uint64_t{1} << 32) + 2, std::uint64_t{1} << 33, "0-0-0-1"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(yvo::to_string(id::positional(c.position, c.count)), c.text)
            << c.position << "/" << c.count;
}

TEST(id, alias_identifier_is_the_digest_of_the_name_and_its_zero_byte)
{
    // Skein-256-256 of 61 62 63 00 is b6874dcb3d301557 29cce243b8121be1 a9bf3d7135ec2c7f 09e016fbcbe7a853;
    // each group of eight bytes is one little-endian word, w0 first.
    const id abc = yvo::compute_alias_id("abc");
    EXPECT_EQ(abc.w0, 0x5715303dcb4d87b6ULL);
    EXPECT_EQ(abc.w1, 0xe11b12b843e2cc29ULL);
    EXPECT_EQ(abc.w2, 0x7f2cec35713dbfa9ULL);
    EXPECT_EQ(abc.w3, 0x53a8e7cbfb16e009ULL);
    EXPECT_EQ(yvo::to_string(abc), "53a8e7cbfb16e009-7f2cec35713dbfa9-e11b12b843e2cc29-5715303dcb4d87b6");
    // The empty alias is hashed as the single byte 00.
    EXPECT_EQ(yvo::to_string(yvo::compute_alias_id("")),
              "332418fd1952a222-a66b42f374849feb-53b27cc382badea5-7c66bef05bb6e234");
}

// The digest of the name and its zero byte, hashed here afresh.
id digest_of(std::string_view name)
{
    const std::uint8_t zero = 0;
    yvo::crypto::skein_256_context context;
    yvo::crypto::Skein_256_Init(&context, 256);
    yvo::crypto::Skein_256_Update(&context, reinterpret_cast<const std::uint8_t *>(name.data()), name.size());
    yvo::crypto::Skein_256_Update(&context, &zero, 1);
    std::uint8_t digest[32] = {};
    yvo::crypto::Skein_256_Final(&context, digest);
    return id::from_digest(digest);
}

// A thread remembers the identifiers of the names it hashed last: whatever
// it hashed before, in whatever order, a name gets its own digest, never
// that of a name beside it in the memory, one it prefixes, one of another
// length or one that starts and ends as it does, longer than a remembered
// name may be or empty.
TEST(id, alias_identifier_stays_the_digest_of_its_name_however_often_asked)
{
    std::vector<std::string> names{"", "met", "met2", "me", "plain", std::string(62, 'a'),
                                   std::string(63, 'a'), std::string(200, 'b'), std::string{"a\0b", 3},
                                   std::string{"a\0c", 3},
                                   // Of one length, the same first and last eight bytes.
                                   "same.headone.tail0001", "same.headtwo.tail0001"};
    for (int i = 0; i < 300; ++i)
        names.push_back(fmt::format("$bucket.met.{}", 1'704'067'200'000 + 3'600'000 * std::int64_t{i}));
    std::vector<id> expected;
    for (const auto & name : names)
        expected.push_back(digest_of(name));
    const auto check_every_name = [&] {
        for (int pass = 0; pass < 3; ++pass)
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Forward, then backward, then each name twice running.
                const std::size_t at = pass == 1 ? names.size() - 1 - i : i;
                EXPECT_EQ(yvo::compute_alias_id(names[at]), expected[at]) << names[at].size() << " " << at;
                if (pass == 2) {
                    EXPECT_EQ(yvo::compute_alias_id(names[at]), expected[at]) << at;
                }
            }
    };
    check_every_name();
    std::thread other{check_every_name};
    check_every_name();
    other.join();
}

TEST(id, orders_as_an_unsigned_256_bit_number_with_w3_most_significant)
{
    const id high_word{.w3 = 1};
    const id low_words{.w0 = ones, .w1 = ones, .w2 = ones};
    EXPECT_GT(high_word, low_words);
    EXPECT_GT((id{.w3 = std::uint64_t{1} << 63}), (id{.w3 = 1}));
    EXPECT_LT((id{.w0 = 1}), (id{.w0 = 2}));
    EXPECT_EQ((id{.w0 = 1, .w1 = 2, .w2 = 3, .w3 = 4} <=> id{.w0 = 1, .w1 = 2, .w2 = 3, .w3 = 4}),
              std::strong_ordering::equal);
    EXPECT_TRUE(id{}.is_null());
}

TEST(id, general_formatter_prints_the_text_form)
{
    EXPECT_EQ(fmt::format("node {}", id::positional(2, 4)), "node 4000000000000000-0-0-1");
}

id parsed(std::string_view text)
{
    id target{.w0 = 99};
    EXPECT_FALSE(yvo::parse_id(text, target)) << text;
    return target;
}

TEST(id, parses_its_three_text_forms)
{
    EXPECT_EQ(parsed("random"), id{});
    EXPECT_EQ(parsed("2/4"), id::positional(2, 4));
    EXPECT_EQ(parsed("0/4"), id{});
    EXPECT_EQ(parsed("18446744073709551615/18446744073709551615"), id::positional(ones, ones));
    EXPECT_EQ(parsed("1-2-3-4"), (id{.w0 = 4, .w1 = 3, .w2 = 2, .w3 = 1}));
    EXPECT_EQ(parsed("FFFFFFFFFFFFFFFF-FFFFFFFFFFFFFFFF-FFFFFFFFFFFFFFFF-FFFFFFFFFFFFFFFF"),
              (id{.w0 = ones, .w1 = ones, .w2 = ones, .w3 = ones}));
    EXPECT_EQ(parsed("0000000000000000000000a-0-00-1"), (id{.w0 = 1, .w3 = 10}));
}

TEST(id, exact_form_reads_back_what_to_string_writes)
{
    for (const id & value : {id{}, id::positional(3, 7), yvo::compute_alias_id("abc"),
                             id{.w0 = ones, .w1 = 0, .w2 = ones, .w3 = 1}}) {
        EXPECT_EQ(parsed(yvo::to_string(value)), value);
    }
}

TEST(id, refuses_malformed_and_out_of_range_texts)
{
    const std::string_view texts[] = {
        "",
        "random ",
        " random",
        "randomness",
        "2/4/1",
        "12/13-0-0-0", // the positional form matched first: no later form is tried
        "1-2-3",
        "1-2-3-4-",
        "1-2-3-4 ",
        "-1-2-3-4",
        "1/",
        "/4",
        "+1/4",
        "18446744073709551616/1",
        "1/18446744073709551616",
        "10000000000000000-0-0-0",
        "0-0-0-1ffffffffffffffff",
        "g-0-0-0",
    };
    for (auto text : texts) {
        id target;
        const auto error = yvo::parse_id(text, target);
        EXPECT_EQ(error, boost::system::errc::make_error_code(boost::system::errc::invalid_argument)) << text;
        EXPECT_EQ(error.value(), 22);
    }
}

TEST(id, alias_lengths_stop_at_the_limit)
{
    const std::string long_text(2000, 'x');
    EXPECT_EQ(yvo::alias_length(long_text.c_str()), 1024u);
    EXPECT_EQ(yvo::alias_length_including_zero(long_text.c_str()), 1025u);
    EXPECT_EQ(yvo::alias_length("abc"), 3u);
    EXPECT_EQ(yvo::alias_length_including_zero(""), 1u);
    EXPECT_EQ(yvo::alias_length(nullptr), 0u);
    EXPECT_EQ(yvo::alias_length_including_zero(nullptr), 0u);
}

} // namespace YVO_FILE_ID
