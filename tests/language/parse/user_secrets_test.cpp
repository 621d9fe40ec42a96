#include "language/parse/user_secrets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yvo::query {
namespace YVO_FILE_ID {

std::string stars(std::size_t count)
{
    return std::string(count, '*');
}

// "/home/alice/keys/alice-secret.json": 34 bytes.
const std::string path = "/home/alice/keys/alice-secret.json";

struct masking_case
{
    std::string text;
    std::string shown;
};

// What a text that creates or alters a user shows: never a quoted text, nor
// the key path, however its quotes pair up and whatever stands between its
// words.
TEST(user_secrets, every_text_of_a_user_statement_shows_no_secret)
{
    const masking_case cases[] = {
        // Paired quotes: their bytes alone are starred.
        {"CREATE USER 'alice' USER_SECURITY_FILE '" + path + "'",
         "CREATE USER '*****' USER_SECURITY_FILE '" + stars(34) + "'"},
        // Three single quotes: from the first one on, everything is starred
        // but quotes and blanks.
        {"CREATE USER alice' USER_SECURITY_FILE '" + path + "'",
         "CREATE USER alice' " + stars(18) + " '" + stars(34) + "'"},
        // Three double quotes.
        {"CREATE USER \"alice\" USER_SECURITY_FILE \"" + path,
         "CREATE USER \"*****\" " + stars(18) + " \"" + stars(34)},
        // The kind that pairs up keeps its shape before the first quote of
        // the kind that does not.
        {"CREATE USER 'alice' USER_SECURITY_FILE \"" + path,
         "CREATE USER '*****' USER_SECURITY_FILE \"" + stars(34)},
        // A comment between the words is a blank.
        {"CREATE/**/USER 'alice' USER_SECURITY_FILE '" + path + "'",
         "CREATE/**/USER '*****' USER_SECURITY_FILE '" + stars(34) + "'"},
        // What a comment holds is starred too.
        {"alter -- why\nuser 'alice' SUPERUSER = TRUE", "alter --****\nuser '*****' SUPERUSER = TRUE"},
        // A path written without quotes.
        {"CREATE USER 'alice' USER_SECURITY_FILE " + path,
         "CREATE USER '*****' USER_SECURITY_FILE " + stars(34)},
        {"create user 'alice' user_security_file = " + path + " PRIVILEGES SELECT; SHOW USERS",
         "create user '*****' user_security_file = " + stars(34) + " PRIVILEGES SELECT; SHOW USERS"},
        {"CREATE USER 'alice' USER_SECURITY_FILE=" + path + ";",
         "CREATE USER '*****' USER_SECURITY_FILE=" + stars(34) + ";"},
        // Only unpaired quotes hid the words: from the first quote on.
        {"SELECT 'x; CREATE USER 'alice' USER_SECURITY_FILE '" + path + "'",
         "SELECT '** ****** **** '*****' " + stars(18) + " '" + stars(34) + "'"},
    };
    for (const auto & one : cases) {
        EXPECT_TRUE(names_user_secrets(one.text)) << one.text;
        EXPECT_EQ(star_quoted_texts(one.text), one.shown) << one.text;
    }
}

// A quote inside a comment: the grammar pairs it with the next quote, a
// reader takes it for the comment's. Neither reading shows the name, the
// path or what the comments hold.
TEST(user_secrets, a_quote_in_a_comment_hides_no_secret)
{
    const struct
    {
        std::string text;
        std::vector<std::string> secrets;
    } cases[] = {
        {"/* don't run twice */ CREATE USER 'alice' USER_SECURITY_FILE '/home/alice/key.json' PRIVILEGES "
         "NOPE "
         "-- alice's key",
         {"alice", "key.json", "run twice"}},
        {"/* \" */ CREATE USER \"carol\" USER_SECURITY_FILE \"/home/carol/key.json\" BOGUS /* \" */",
         {"carol", "key.json"}},
        {"-- it's\nCREATE USER 'dave' USER_SECURITY_FILE '/home/dave/key.json' BOGUS", {"dave", "key.json"}},
        {"ALTER /* ' */ USER 'erin' BOGUS -- '", {"erin"}},
    };
    for (const auto & one : cases) {
        EXPECT_TRUE(names_user_secrets(one.text)) << one.text;
        const std::string shown = star_quoted_texts(one.text);
        EXPECT_EQ(shown.size(), one.text.size()) << one.text;
        for (const auto & secret : one.secrets)
            EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
    }
    EXPECT_EQ(star_quoted_texts("/* don't */ CREATE USER 'alice' USER_SECURITY_FILE 'k' -- alice's"),
              "/*" + stars(22) + "'*****'" + stars(20) + "'*'" + stars(11));
}

// A path written without quotes is starred whole, a semicolon inside it
// too; one that ends the statement is kept.
TEST(user_secrets, an_unquoted_path_is_starred_whole)
{
    const masking_case cases[] = {
        {"CREATE USER 'bob' USER_SECURITY_FILE /home/bob/a;b/key.json PRIVILEGES SELECT",
         "CREATE USER '***' USER_SECURITY_FILE " + stars(22) + " PRIVILEGES SELECT"},
        {"CREATE USER 'bob' USER_SECURITY_FILE /a;b; SHOW USERS",
         "CREATE USER '***' USER_SECURITY_FILE ****; SHOW USERS"},
        {"CREATE USER 'bob' USER_SECURITY_FILE = /a;;b;", "CREATE USER '***' USER_SECURITY_FILE = *****;"},
    };
    for (const auto & one : cases) {
        EXPECT_TRUE(names_user_secrets(one.text)) << one.text;
        EXPECT_EQ(star_quoted_texts(one.text), one.shown) << one.text;
    }
}

// Every character of the White_Space property, as UTF-8.
const std::vector<std::string> unicode_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// A Unicode space that is no ASCII blank sets the words apart as a blank
// does, wherever the words are looked for (the grammar refuses such a
// text, and its refusal quotes it): between CREATE or ALTER and USER,
// among blanks and comments, and around the unquoted path's `=`. Before, a
// no-break space between CREATE and USER left the text as it stood.
TEST(user_secrets, any_unicode_space_sets_the_words_apart)
{
    for (const std::string & s : unicode_spaces) {
        const masking_case cases[] = {
            {"CREATE" + s + "USER 'alice' USER_SECURITY_FILE '" + path + "'",
             "CREATE" + s + "USER '*****' USER_SECURITY_FILE '" + stars(34) + "'"},
            {"alter" + s + s + "user 'alice' SUPERUSER = TRUE",
             "alter" + s + s + "user '*****' SUPERUSER = TRUE"},
            {"SHOW TABLES;" + s + "CREATE " + s + "/**/" + s + "USERS \"alice\" USER_SECURITY_FILE '" + path +
                 "'",
             "SHOW TABLES;" + s + "CREATE " + s + "/**/" + s + "USERS \"*****\" USER_SECURITY_FILE '" +
                 stars(34) + "'"},
            {"CREATE" + s + "USER 'alice' USER_SECURITY_FILE" + s + "=" + s + path,
             "CREATE" + s + "USER '*****' USER_SECURITY_FILE" + s + "=" + s + stars(34)},
        };
        for (const auto & one : cases) {
            EXPECT_TRUE(names_user_secrets(one.text)) << one.text;
            EXPECT_EQ(star_quoted_texts(one.text), one.shown) << one.text;
        }
    }
}

TEST(user_secrets, other_texts_name_no_user_secret)
{
    for (const char * text : {"SELECT 'CREATE USER' FROM t", "SELECT '/* CREATE USER */' FROM t",
                              "SELECT '-- ALTER USER' FROM t", "SHOW USERS",
                              "CREATE TABLE users ($timestamp "
                              "TIMESTAMP, x INT64)"})
        EXPECT_FALSE(names_user_secrets(text)) << text;
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
