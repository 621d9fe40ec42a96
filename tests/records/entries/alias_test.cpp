#include "records/entries/alias.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "records/entries/tag_names.hpp"
#include "util/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using namespace std::string_view_literals;

TEST(alias, name_given_with_or_without_its_zero_byte_is_the_same)
{
    const auto with_zero = yvo::format_alias("..ts.{}.bkt", yvo::slice{"table\0"sv});
    const auto without_zero = yvo::format_alias("..ts.{}.bkt", yvo::slice{"table"sv});
    EXPECT_EQ(with_zero.name, "..ts.table.bkt");
    EXPECT_EQ(with_zero.name, without_zero.name);
    EXPECT_EQ(with_zero.id, without_zero.id);
    EXPECT_EQ(yvo::name_text(yvo::slice{}), "");
}

TEST(alias, empty_alias_has_the_null_identifier)
{
    const yvo::alias<> empty;
    EXPECT_TRUE(empty.name.empty());
    EXPECT_TRUE(empty.id.is_null());
    const yvo::alias<const char *> pointed{yvo::compute_alias_id("abc"), "abc"};
    EXPECT_EQ(pointed.id, yvo::make_alias("abc").id);
}

TEST(tag_names, link_name_and_leaf_texts)
{
    const auto link = yvo::compute_tag_link_alias(yvo::slice{"g"sv}, yvo::slice{"e"sv});
    EXPECT_EQ(link.name, "..tag.'g'.'e'.tag");
    EXPECT_EQ(link.id, yvo::compute_alias_id("..tag.'g'.'e'.tag"));
    EXPECT_EQ(yvo::tag_leaf_prefix(yvo::slice{"g"sv}), "..tag.'g'.");
    EXPECT_EQ(yvo::tag_leaf_suffix(yvo::slice{"e"sv}), ".'e'.tag");
}

TEST(tag_names, empty_slices_give_empty_names)
{
    const yvo::slice empties[] = {yvo::slice{}, yvo::slice{"x"sv}.as_span().subspan(1)};
    for (auto empty : empties) {
        const auto link = yvo::compute_tag_link_alias(empty, yvo::slice{"e"sv});
        EXPECT_TRUE(link.name.empty());
        EXPECT_TRUE(link.id.is_null());
        EXPECT_TRUE(yvo::compute_tag_link_alias(yvo::slice{"g"sv}, empty).id.is_null());
        EXPECT_EQ(yvo::tag_leaf_prefix(empty), "");
        EXPECT_EQ(yvo::tag_leaf_suffix(empty), "");
    }
}

bool read_tag(std::string_view name, std::string & out)
{
    return yvo::tag_link_parser::get_tag_alias(name.data(), name.data() + name.size(), out);
}

bool read_entry(std::string_view name, std::string & out)
{
    return yvo::tag_link_parser::get_entry_alias(name.data(), name.data() + name.size(), out);
}

TEST(tag_names, readers_take_link_names_apart)
{
    std::string tag = "prefix:", entry;
    EXPECT_TRUE(read_tag("..tag.'g'.'e'.tag", tag));
    EXPECT_TRUE(read_entry("..tag.'g'.'e'.tag", entry));
    EXPECT_EQ(tag, "prefix:g");
    EXPECT_EQ(entry, "e");

    entry.clear();
    EXPECT_TRUE(read_entry("..tag.'my tag'.'some.entry'.tag and more", entry));
    EXPECT_EQ(entry, "some.entry");
}

TEST(tag_names, readers_take_back_every_name_a_link_is_built_from)
{
    // UTF-8, other bytes above 0x7E and control characters: whatever a name
    // without an apostrophe holds comes back whole.
    static_assert(std::string_view{"t\u00f6g"} == "t\xC3\xB6g", "names are written in UTF-8");
    const std::string_view names[] = {"donn\u00e9es", "t\u00f6g", "\xFF\x80", "tab\there"};
    for (auto tag : names) {
        for (auto entry : names) {
            const auto link = yvo::compute_tag_link_alias(yvo::slice{tag}, yvo::slice{entry});
            std::string tag_out, entry_out;
            EXPECT_TRUE(read_tag(link.name, tag_out)) << link.name;
            EXPECT_TRUE(read_entry(link.name, entry_out)) << link.name;
            EXPECT_EQ(tag_out, tag);
            EXPECT_EQ(entry_out, entry);
        }
    }
}

TEST(tag_names, readers_refuse_names_they_cannot_take_apart)
{
    const std::string_view names[] = {
        "..tag.'g'.'it's'.tag",
        "..tag.''.'e'.tag",
        "..tag.'g'.''.tag",
        "..tag.'g'.'e'.ta",
        " ..tag.'g'.'e'.tag",
        "..tag.'g\0'.'e'.tag"sv,
        "",
    };
    for (auto name : names) {
        std::string out;
        EXPECT_FALSE(read_tag(name, out)) << name;
        EXPECT_FALSE(read_entry(name, out)) << name;
    }
    // A name with an apostrophe is built without complaint but cannot be read back.
    const auto link = yvo::compute_tag_link_alias(yvo::slice{"g"sv}, yvo::slice{"it's"sv});
    std::string out;
    EXPECT_FALSE(read_entry(link.name, out));
    EXPECT_FALSE(yvo::tag_link_parser::get_tag_alias(nullptr, nullptr, out));
}

TEST(symbol_table_names, names_of_a_symbol_table)
{
    EXPECT_EQ(yvo::symbol_table_names::version_alias("s").name, "$yvo.symbols.version.s");
    EXPECT_EQ(yvo::symbol_table_names::version_alias("s").id,
              yvo::compute_alias_id("$yvo.symbols.version.s"));
    EXPECT_EQ(yvo::symbol_table_names::index_alias("s").name, "$yvo.symbols.index.s");
    EXPECT_EQ(yvo::symbol_table_names::code_prefix("s"), "$yvo.symbols.code.s.");
    EXPECT_EQ(yvo::symbol_table_names::symbol_prefix("s"), "$yvo.symbols.sym.s.");
}

TEST(decimal, signed_decimal_rule)
{
    EXPECT_EQ(yvo::util::read_signed_decimal("42"), 42);
    EXPECT_EQ(yvo::util::read_signed_decimal("-17abc"), -17);
    EXPECT_EQ(yvo::util::read_signed_decimal("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
    for (auto text : {""sv, "-"sv, "+1"sv, " 1"sv, "x1"sv, "9223372036854775808"sv, "-9223372036854775809"sv})
        EXPECT_FALSE(yvo::util::read_signed_decimal(text).has_value()) << text;
    EXPECT_EQ(yvo::util::read_unsigned_decimal("18446744073709551615"), 18446744073709551615ULL);
    EXPECT_EQ(yvo::util::read_unsigned_decimal("18446744073709551616").error(),
              yvo::util::decimal_error::too_large);
    EXPECT_EQ(yvo::util::read_unsigned_decimal("-1").error(), yvo::util::decimal_error::no_digit);
}

} // namespace YVO_FILE_ID
