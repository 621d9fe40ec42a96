#include "api/validators.hpp"

#include <gtest/gtest.h>

#include <string>

namespace YVO_FILE_ID {

using yvo::api::validate_out_param;
using yvo::api::validate_string;
using yvo::api::validate_unreserved_alias;
using yvo::api::validate_unreserved_alias_string;

// The code and message of a check that throws; {0, ""} when it passes.
template <typename Check> std::pair<yvo_error_t, std::string> failure_of(Check check)
{
    try {
        check();
        return {yvo_e_ok, ""};
    } catch (const yvo::api_exception & e) {
        EXPECT_EQ(e.level(), yvo::log::level::error);
        return {e.code(), e.what()};
    }
}

using failure = std::pair<yvo_error_t, std::string>;

TEST(validators, strings)
{
    struct row
    {
        const char * text;
        std::size_t max;
        failure expected;
    };
    const std::string exactly(8, 'a');
    const std::string one_more(9, 'a');
    const row rows[] = {
        {nullptr, 8, {yvo_e_invalid_argument, "Got NULL name"}},
        {"", 8, {yvo_e_invalid_argument, "Got empty name"}},
        {exactly.c_str(), 8, {yvo_e_ok, ""}},
        {one_more.c_str(), 8, {yvo_e_alias_too_long, "Got too big name (max 8 characters)"}},
        {"ab\xFF", 8, {yvo_e_invalid_argument, "Got invalid UTF-8 string (size 3)"}},
        // A last byte that starts a sequence left unfinished.
        {"ab\xC3", 8, {yvo_e_invalid_argument, "Got invalid UTF-8 string (size 3)"}},
        {"caf\xC3\xA9", 8, {yvo_e_ok, ""}},
    };
    for (const row & r : rows) {
        EXPECT_EQ(failure_of([&] { validate_string(r.text, "name", r.max); }), r.expected)
            << (r.text ? r.text : "null");
    }
    EXPECT_EQ(validate_string("abc", "name", 8), "abc");
}

TEST(validators, reads_no_further_than_one_byte_past_the_limit)
{
    // Not terminated: the check must stop at max + 1 bytes.
    const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(failure_of([&] { validate_string(unterminated, "name", 4); }).first, yvo_e_alias_too_long);
}

TEST(validators, aliases)
{
    const std::string longest(1024, 'x');
    const std::string too_long(1025, 'x');
    EXPECT_EQ(failure_of([&] { validate_unreserved_alias(longest.c_str()); }), failure(yvo_e_ok, ""));
    EXPECT_EQ(failure_of([&] { validate_unreserved_alias(too_long.c_str()); }),
              failure(yvo_e_alias_too_long, "Got too big alias (max 1024 characters)"));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias("..x"); }),
              failure(yvo_e_reserved_alias, "Got alias with reserved alias name"));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias(".x"); }), failure(yvo_e_ok, ""));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias("x.."); }), failure(yvo_e_ok, ""));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias_string("..t", "tag"); }),
              failure(yvo_e_reserved_alias, "Got tag with reserved alias name"));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias_string(nullptr, "tag"); }),
              failure(yvo_e_invalid_argument, "Got NULL tag"));
    EXPECT_EQ(failure_of([] { validate_unreserved_alias_string("\xFF", "alias"); }),
              failure(yvo_e_invalid_argument, "Got invalid UTF-8 string (size 1)"));

    const auto checked = validate_unreserved_alias("table.one");
    EXPECT_EQ(checked.length_with_zero, 10u);
    EXPECT_STREQ(checked.alias, "table.one");
    EXPECT_EQ(checked.id, yvo::compute_alias_id("table.one"));
    const auto owned = validate_unreserved_alias_string("table.one", "alias");
    EXPECT_EQ(owned.id, checked.id);
    EXPECT_EQ(owned.name, "table.one");
}

TEST(validators, output_parameters)
{
    EXPECT_EQ(failure_of([] { validate_out_param(static_cast<int *>(nullptr), "timeout", 0); }),
              failure(yvo_e_invalid_argument, "Got NULL timeout output parameter"));
    int value = 17;
    const auto out = validate_out_param(&value, "timeout", 0);
    EXPECT_EQ(value, 0);
    out.set(5);
    EXPECT_EQ(value, 5);
}

} // namespace YVO_FILE_ID
