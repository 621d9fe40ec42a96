#include "language/parse/identifier.hpp"

#include "language/parse/reserved.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace YVO_FILE_ID {

using namespace yvo::query;

identifier with_path(identifier base, json_path path)
{
    base.json_path = std::move(path);
    return base;
}

TEST(identifier, prints_qualifier_name_and_path)
{
    const struct
    {
        identifier value;
        const char * text;
    } cases[] = {
        {identifier{"price"}, "price"},
        {identifier{"t", "price"}, "t.price"},
        {with_path(identifier{"t", "doc"}, {std::string{"a"}, 0, std::string{"b"}}),
         "t.doc::JSON->'a'->0->>'b'"},
        {with_path(identifier{"doc"}, {std::string{"a"}}), "doc::JSON->>'a'"},
        {with_path(identifier{"doc"}, {std::string{"it's"}}), "doc::JSON->>'it's'"},
    };
    for (const auto & c : cases)
        EXPECT_EQ(c.value.str(), c.text);
}

TEST(identifier, orders_by_qualifier_name_then_path)
{
    const auto key = with_path(identifier{"c"}, {std::string{"zzz"}});
    const auto index = with_path(identifier{"c"}, {-5});
    EXPECT_TRUE(key < index) << "a key step before a position step, whatever their values";
    EXPECT_FALSE(index < key);
    EXPECT_TRUE(identifier{"c"} < key) << "a path that is a prefix of the other first";
    EXPECT_TRUE(identifier("a", "z") < identifier("b", "a"));
    EXPECT_TRUE(identifier{"z"} < identifier("a", "a")) << "the empty qualifier first";
    EXPECT_TRUE(with_path(identifier{"c"}, {-5}) < with_path(identifier{"c"}, {3})) << "positions signed";
}

TEST(identifier, equal_identifiers_hash_alike_and_the_digest_takes_no_part)
{
    // Built from an empty qualifier text, the digest is that of one zero
    // byte; the reserved identifiers hold zeros there. Neither counts.
    const identifier built{std::string{}, std::string{"$timestamp"}};
    const identifier & reserved = reserved::identifier::timestamp;
    EXPECT_FALSE(built.qualifier_id == reserved.qualifier_id);
    EXPECT_EQ(built, reserved);
    EXPECT_FALSE(built < reserved);
    EXPECT_FALSE(reserved < built);
    EXPECT_EQ(std::hash<identifier>{}(built), std::hash<identifier>{}(reserved));
    EXPECT_NE(identifier("t", "$timestamp"), reserved);

    // The seed of an unqualified identifier is 0; then the name, then each
    // step: the position -1 adds 0.
    constexpr std::uint64_t g = 0x9E3779B9u;
    const auto combine = [](std::uint64_t seed, std::uint64_t value) {
        return seed ^ (value + g + (seed << 6) + (seed >> 2));
    };
    const std::uint64_t named = combine(0, std::hash<std::string>{}("doc"));
    EXPECT_EQ(std::hash<identifier>{}(with_path(identifier{"doc"}, {-1})), combine(named, 0));
    EXPECT_EQ(std::hash<identifier>{}(with_path(identifier{"doc"}, {std::string{"k"}})),
              combine(named, std::hash<std::string>{}("k")));

    const identifier qualified{"t", "doc"};
    const yvo::id & id = qualified.qualifier_id;
    const std::uint64_t seed = id.w0 ^ (id.w1 + g) ^ (id.w2 + 2 * g) ^ (id.w3 + 3 * g);
    EXPECT_EQ(std::hash<identifier>{}(qualified), combine(seed, std::hash<std::string>{}("doc")));
}

} // namespace YVO_FILE_ID
