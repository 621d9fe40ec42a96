#include "serialization/protocol/result_codec.hpp"
#include "wire_bytes.hpp"

#include "errors/error_category_repository.hpp"
#include "errors/serialization_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yvo::test {
namespace YVO_FILE_ID {

using serialization::codec;
using serialization::error;

bytes prefix(const bytes & wire, std::size_t count)
{
    return {wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(count)};
}

const bytes default_tail = concat({repeat(0, 8), {0x00, 0x00}, repeat(0, 32), {0x00}, {0x00, 0x00}, {0x00}});

TEST(result_codec, default_result_is_49_bytes)
{
    const auto wire = encoded(protocol::result{});
    EXPECT_EQ(wire, concat({{0x00, 0x01, 0x00}, default_tail}));
    EXPECT_EQ(wire.size(), 49u);
}

TEST(result_codec, status_number_and_category_id)
{
    protocol::result r;
    r.error = serialization::make_error_code(error::unsupported);
    EXPECT_EQ(prefix(encoded(r), 2), (bytes{0x04, 0x0A}));

    r.error.assign(-1, boost::system::generic_category());
    EXPECT_EQ(prefix(encoded(r), 6), (bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}));

    // A category the repository does not hold travels as 0.
    struct stranger final : boost::system::error_category
    {
        const char * name() const noexcept override { return "stranger"; }
        std::string message(int) const override { return {}; }
    } static const unknown;
    r.error.assign(300, unknown);
    EXPECT_EQ(prefix(encoded(r), 3), (bytes{0xAC, 0x02, 0x00}));
}

TEST(result_codec, unclaimed_category_ids_read_back_as_generic)
{
    for (std::uint8_t id : {11, 200}) {
        const auto wire = concat({{0x05, id, 0x00}, default_tail});
        protocol::result r;
        auto view = view_of(wire);
        ASSERT_FALSE(codec<protocol::result>::decode(view, r));
        EXPECT_EQ(r.error.category(), boost::system::generic_category());
        EXPECT_EQ(r.error.value(), 5);
        EXPECT_TRUE(r.error.failed());
        EXPECT_TRUE(view.empty());
    }
    const auto wire = concat({{0x00, 0x0A, 0x00}, default_tail});
    protocol::result r;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<protocol::result>::decode(view, r));
    EXPECT_FALSE(r.error.failed());
    EXPECT_EQ(r.error.category(), serialization::error_category());
}

TEST(result_codec, content_is_sent_from_ranges_and_read_as_one_view)
{
    const std::string a = "ab", b = "cde", c = "fghi";
    protocol::result r;
    r.content_buffers = {boost::asio::buffer(a), boost::asio::buffer(b), boost::asio::buffer(c)};
    r.value = 0x0102;
    r.profile_name = "p";
    r.measurements = {{1, 2}};
    const auto wire = encoded(r);
    EXPECT_EQ(prefix(wire, 12), (bytes{0x00, 0x01, 0x09, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}));

    protocol::result decoded;
    auto view = view_of(wire);
    ASSERT_FALSE(codec<protocol::result>::decode(view, decoded));
    EXPECT_EQ(decoded.content.size(), 9u);
    EXPECT_EQ(decoded.content.data(), wire.data() + 3);
    EXPECT_TRUE(decoded.content_buffers.empty());
    EXPECT_EQ(decoded.value, 0x0102u);
    EXPECT_EQ(decoded.profile_name, "p");
    EXPECT_EQ(decoded.measurements.size(), 1u);
    EXPECT_TRUE(view.empty());

    // Encoding a decoded result sends no content: only the ranges travel.
    EXPECT_EQ(encoded(decoded)[2], 0x00);
}

TEST(result_codec, truncations)
{
    for (const bytes & wire : {
             bytes{0x07, 0x05},
             bytes{0x00, 0x01, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9},
             concat({{0x00, 0x01, 0x00}, repeat(0, 7)}),
             concat({{0x00, 0x01, 0x00}, repeat(0, 8), {0, 0}, repeat(0, 32), {0}, {0, 0}, {31, 1, 2, 3}}),
             bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x8F},
         }) {
        protocol::result r;
        auto view = view_of(wire);
        EXPECT_EQ(codec<protocol::result>::decode(view, r), error::truncated_input);
    }
    // The status is already set when the input ends after its category.
    const bytes wire{0x07, 0x05};
    protocol::result r;
    auto view = view_of(wire);
    EXPECT_EQ(codec<protocol::result>::decode(view, r), error::truncated_input);
    EXPECT_EQ(r.error.value(), 7);
    EXPECT_TRUE(r.error.failed());
}

TEST(result_codec, long_profile_name_is_cut)
{
    protocol::result r;
    r.profile_name.assign(70000, 'n');
    const auto wire = encoded(r);
    EXPECT_EQ(wire.size(), 49u + 65535u);
    EXPECT_EQ(wire[3 + 8 + 35], 0xFF);
    EXPECT_EQ(wire[3 + 8 + 35 + 1], 0xFF);
}

TEST(result_codec, worst_case_covers_the_encoding)
{
    protocol::result r;
    r.error.assign(-1, boost::system::generic_category());
    r.profile_name = "name";
    r.measurements.assign(3, perf::measurement{0xFF, ~0ull});
    r.uuid = {{-1, -1}, {~0ull, ~0ull, ~0ull, ~0ull}, ~0u};
    std::size_t pieces = 0, bytes_needed = 0;
    codec<protocol::result>::required(pieces, bytes_needed, r);
    EXPECT_EQ(bytes_needed, 93u + 4u + 33u);
    EXPECT_EQ(pieces, 10u + 1u + 6u);
    EXPECT_LE(encoded(r).size(), bytes_needed);
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
