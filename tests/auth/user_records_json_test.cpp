#include "auth/user_records_json.hpp"
#include "util/json/error.hpp"
#include "util/json/text.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using yvo::auth::json_user_list;
using yvo::auth::json_user_public_info;
using yvo::auth::privilege;
using yvo::json::detail::conversion_error;

boost::system::error_code read(std::string_view text, json_user_list & list)
{
    boost::json::value document;
    EXPECT_FALSE(yvo::json::parse(text, document).first) << text;
    return yvo::auth::read_user_list(document, list);
}

json_user_public_info read_one(std::string_view user)
{
    json_user_list list;
    EXPECT_FALSE(read(std::string{R"({"users": [)"} + std::string{user} + "]}", list)) << user;
    EXPECT_EQ(list.users.size(), 1u);
    return list.users.empty() ? json_user_public_info{} : list.users.front();
}

TEST(user_records_json, reads_every_field_in_any_key_order)
{
    const auto user = read_one(R"({"public_key": "Pkey", "default_privileges": 6, "disabled": true,
                                   "superuser": true, "username": "alice", "uid": 101, "other": [1]})");
    EXPECT_EQ(user, (json_user_public_info{101, "alice", true, true, privilege::SELECT | privilege::INSERT,
                                           "Pkey"}));
}

TEST(user_records_json, missing_keys_keep_the_values_of_a_new_record)
{
    EXPECT_EQ(read_one("{}"), json_user_public_info{});
    json_user_list list;
    EXPECT_FALSE(read("{}", list));
    EXPECT_TRUE(list.users.empty());
}

TEST(user_records_json, uids_are_signed_64_bit_numbers_cut_to_32_bits)
{
    const struct
    {
        const char * text;
        yvo::auth::uid_t uid;
    } cases[] = {
        {"4294967396", 100},
        {"100.0", 100},
        {"-1", 0xFFFFFFFF},
        {"9223372036854775807", 0xFFFFFFFF},
        {"0", 0},
    };
    for (const auto & c : cases) {
        EXPECT_EQ(read_one(std::string{R"({"uid": )"} + c.text + "}").uid, c.uid) << c.text;
    }
}

TEST(user_records_json, values_of_the_wrong_kind_end_the_reading)
{
    const struct
    {
        const char * text;
        conversion_error error;
    } cases[] = {
        {R"({"users": [{"uid": 100.5}]})", conversion_error::expected_integer},
        {R"({"users": [{"uid": 1e19}]})", conversion_error::expected_integer},
        {R"({"users": [{"uid": 9223372036854775808}]})", conversion_error::expected_integer},
        {R"({"users": [{"uid": "100"}]})", conversion_error::expected_integer},
        {R"({"users": [{"default_privileges": true}]})", conversion_error::expected_integer},
        {R"({"users": [{"superuser": 1}]})", conversion_error::expected_boolean},
        {R"({"users": [{"disabled": null}]})", conversion_error::expected_boolean},
        {R"({"users": [{"username": 5}]})", conversion_error::expected_string},
        {R"({"users": [{"public_key": []}]})", conversion_error::expected_string},
        {R"({"users": [{}, 3]})", conversion_error::expected_object},
        {R"({"users": {}})", conversion_error::expected_array},
        {R"([])", conversion_error::expected_object},
    };
    for (const auto & c : cases) {
        json_user_list list;
        EXPECT_EQ(read(c.text, list), make_error_code(c.error)) << c.text;
    }
}

TEST(user_records_json, renders_keys_in_field_order_with_four_spaces)
{
    const json_user_list list{{{100, "alice", true, false, privilege::ALL, "Pkey"}}};
    EXPECT_EQ(yvo::auth::render_user_list(list), R"({
    "users": [
        {
            "uid": 100,
            "username": "alice",
            "superuser": true,
            "disabled": false,
            "default_privileges": 32766,
            "public_key": "Pkey"
        }
    ]
})");
}

TEST(user_records_json, rendered_lists_read_back_unchanged)
{
    const json_user_list list{{{0xFFFFFFFE, "a\"b", false, true, privilege{0xFFFFFFFFFFull}, "P+/="},
                               {7, "c", true, true, privilege::DENIED, ""}}};
    json_user_list back;
    ASSERT_FALSE(read(yvo::auth::render_user_list(list), back));
    EXPECT_EQ(back.users, list.users);
}

} // namespace YVO_FILE_ID
