#include "language/grammar/admin_statements.hpp"
#include "language/grammar/privileges.hpp"
#include "language/grammar/statement_dispatch.hpp"
#include "statement_test_support.hpp"

namespace yvo::query {
namespace YVO_FILE_ID {

using testing::caret_column;
using testing::expect_refusals;
using testing::expected;
using testing::failure_of;
using testing::parse_as;
using testing::refusal;
using testing::report_of;
using testing::source_names;
using strings = std::vector<std::string>;

const std::string show_text{grammar::show_statements_text};

TEST(user_property_statements, read_assignments_and_keys)
{
    const auto set = parse_as<ast::parsed_set_user_properties>(
        "set user_property a = 'x', \"B c\" = '', $Name='it\\'s', a = 'y'");
    EXPECT_EQ(set.assignments, (std::vector<ast::user_property_assignment>{
                                   {"a", "x"}, {"B c", ""}, {"$name", "it's"}, {"a", "y"}}));
    EXPECT_EQ(parse_as<ast::parsed_set_user_properties>("SET USER_PROPERTY$v = 'w'").assignments.front().name,
              "$v");
    EXPECT_EQ(parse_as<ast::parsed_show_user_properties>("Show User_Property a, \"B\", $C").keys,
              (strings{"a", "B", "$c"}));
    EXPECT_EQ(parse_as<ast::parsed_drop_user_properties>("DROP USER_PROPERTY a,\na").keys,
              (strings{"a", "a"}));

    const refusal cases[] = {
        {"SET USER_PROPERTIES a = 'x'", "USER_PROPERTY", 0},
        {"SHOW USER_PROPERTYS a", show_text, 0},
        {"DROP USER_PROPERTYS a", grammar::drop_statements_text, 0},
        {"SETUSER_PROPERTY a = 'x'", grammar::statement_list_text, 0},
        {"SET USER_PROPERTY", "key='value', ...", 17},
        {"SET USER_PROPERTY a  'x'", "'='", 19},
        {"SET USER_PROPERTY a = x", "'value'", 22},
        {"SET USER_PROPERTY a = 1", "'value'", 22},
        {"SET USER_PROPERTY a = 'x',", "key='value', ...", 26},
        {"SET USER_PROPERTY a = 'x' b = 'y'", "end of input and ';'", 26},
        {"SET USER_PROPERTY a = 'x", "'value'", 24},
        {"SHOW USER_PROPERTY", "key, ...", 18},
        {"DROP USER_PROPERTY a,", "end of input and ';'", 20},
    };
    expect_refusals(cases);
}

TEST(create_user_statement, reads_every_clause)
{
    const auto plain = parse_as<ast::parsed_create_user>("CREATE USER 'a' USER_SECURITY_FILE 'f'");
    EXPECT_EQ(plain.user_name, "a");
    EXPECT_FALSE(plain.uid);
    EXPECT_EQ(plain.user_security_file, "f");
    EXPECT_EQ(auth::bits(plain.privileges), 0u);
    EXPECT_FALSE(plain.superuser);
    EXPECT_FALSE(plain.disabled);

    const auto full = parse_as<ast::parsed_create_user>(
        "create user 'ops' uid=42 user_security_file '/etc/ops.json' privileges SELECT, INSERT superuser");
    EXPECT_EQ(full.uid, 42u);
    EXPECT_EQ(full.user_security_file, "/etc/ops.json");
    EXPECT_EQ(auth::bits(full.privileges), 0x6u);
    EXPECT_TRUE(full.superuser);
    EXPECT_FALSE(full.disabled);

    struct uid_case
    {
        std::string_view clause;
        std::uint32_t uid;
    };
    for (const auto & c :
         {uid_case{"UID=7", 7}, uid_case{"UID = 7", 7}, uid_case{"UID 7", 7}, uid_case{"UID 007", 7},
          uid_case{"UID 0", 0}, uid_case{"UID 4294967295", 4'294'967'295}}) {
        const std::string text = "CREATE USER 'a' " + std::string{c.clause} + " USER_SECURITY_FILE='f'";
        EXPECT_EQ(parse_as<ast::parsed_create_user>(text).uid, c.uid) << text;
    }
    EXPECT_EQ(parse_as<ast::parsed_create_user>("CREATE USER 'o\\'brien' USER_SECURITY_FILE 'f'").user_name,
              "o'brien");
    EXPECT_EQ(parse_as<ast::parsed_create_user>("CREATE USER '' USER_SECURITY_FILE 'f'").user_name, "");
    const auto flags = parse_as<ast::parsed_create_user>(
        "CREATE USER 'a'\nUSER_SECURITY_FILE 'f'\nPRIVILEGES ALL SUPERUSER DISABLED");
    EXPECT_EQ(flags.privileges, auth::privilege::ALL);
    EXPECT_TRUE(flags.superuser);
    EXPECT_TRUE(flags.disabled);
    EXPECT_EQ(parse_as<ast::parsed_create_user>(
                  "CREATE USER 'a' USER_SECURITY_FILE 'f' PRIVILEGES = DENIED, SELECT")
                  .privileges,
              auth::privilege::DENIED);
}

TEST(create_user_statement, refuses_missing_and_misplaced_clauses)
{
    const refusal cases[] = {
        {"CREATE USER 'a' UID -1 USER_SECURITY_FILE 'f'", "user_id", 20},
        {"CREATE USER 'a' UID USER_SECURITY_FILE 'f'", "user_id", 20},
        // User ids are 32 bits: a larger number is refused, not cut.
        {"CREATE USER 'a' UID 4294967296 USER_SECURITY_FILE 'f'", "user_id", 20},
        {"CREATE USER 'a'", "USER_SECURITY_FILE", 15},
        {"CREATE USER 'a' UID 1", "USER_SECURITY_FILE", 21},
        {"CREATE USER 'a' USER_SECURITY_FILES 'f'", "USER_SECURITY_FILE", 15},
        {"CREATE USER 'a' PRIVILEGES ALL USER_SECURITY_FILE 'f'", "USER_SECURITY_FILE", 15},
        {"CREATE USER 'a' USER_SECURITY_FILE f", "'file_name'", 35},
        {"CREATE USER alice USER_SECURITY_FILE 'f'", "quoted_user_name", 12},
        {"CREATE USER 'a' USER_SECURITY_FILE 'f' PRIVILEGES SELECT,", "end of input and ';'", 56},
        {"CREATE USER 'a' USER_SECURITY_FILE 'f' DISABLED SUPERUSER", "end of input and ';'", 48},
        {"CREATE USER 'a' USER_SECURITY_FILE 'f' SUPERUSERS", "end of input and ';'", 39},
        {"CREATE USERS 'a' USER_SECURITY_FILE 'f'", "TABLE, AGGREGATED TABLE or USER", 0},
    };
    expect_refusals(cases);
    EXPECT_EQ(failure_of("CREATE USER 'a' USER_SECURITY_FILE 'f' PRIVILEGES"),
              expected(grammar::privilege_keywords().description()));
}

TEST(alter_user_statement, reads_command_privileges_and_flags)
{
    const auto add = parse_as<ast::parsed_alter_user>("alter user 'bob' add privileges = select");
    EXPECT_EQ(add.user_names, strings{"bob"});
    EXPECT_EQ(add.command, auth::user_privileges_cmd::ADD);
    EXPECT_EQ(add.privileges, auth::privilege::SELECT);
    EXPECT_FALSE(add.superuser);
    EXPECT_FALSE(add.disabled);

    const auto names = parse_as<ast::parsed_alter_user>("ALTER USER 'a', 'b' , 'c'");
    EXPECT_EQ(names.user_names, (strings{"a", "b", "c"}));
    EXPECT_EQ(names.command, auth::user_privileges_cmd::SET);
    EXPECT_EQ(auth::bits(names.privileges), 0u);
    EXPECT_EQ(parse_as<ast::parsed_alter_user>("ALTER USER 'Bob', '', 'a\\\\b'").user_names,
              (strings{"Bob", "", "a\\b"}));
    EXPECT_EQ(parse_as<ast::parsed_alter_user>("ALTER USER 'a' DROP").command,
              auth::user_privileges_cmd::DROP);
    EXPECT_EQ(parse_as<ast::parsed_alter_user>("ALTER USER 'a' ADD PRIVILEGES = SELECT, DENIED").privileges,
              auth::privilege::DENIED);
    for (std::string_view text : {"ALTER USER 'a' PRIVILEGES SELECT", "ALTER USER 'a' PRIVILEGES = SELECT",
                                  "alter user 'a' privileges\nselect"}) {
        const auto bare = parse_as<ast::parsed_alter_user>(text);
        EXPECT_EQ(bare.command, auth::user_privileges_cmd::SET) << text;
        EXPECT_EQ(bare.privileges, auth::privilege::SELECT) << text;
    }
    const auto glued = parse_as<ast::parsed_alter_user>("ALTER USER 'a' SETPRIVILEGES = SELECT");
    EXPECT_EQ(glued.command, auth::user_privileges_cmd::SET);
    EXPECT_EQ(glued.privileges, auth::privilege::SELECT);
    const auto flags = parse_as<ast::parsed_alter_user>("ALTER USER 'a' superuser = false disabled=TRUE");
    EXPECT_EQ(flags.superuser, false);
    EXPECT_EQ(flags.disabled, true);

    const refusal cases[] = {
        {"ALTER USER 'a' SET PRIVILEGESX", "end of input and ';'", 19},
        {"ALTER USER 'a' DISABLED = TRUE SUPERUSER = TRUE", "end of input and ';'", 31},
        {"ALTER USER 'a' SUPERUSER TRUE", "'='", 25},
        {"ALTER USER 'a' SUPERUSER = YES", "TRUE or FALSE", 27},
        {"ALTER USER 'a' SUPERUSERX = TRUE", "end of input and ';'", 15},
        {"ALTER USER 'a' SUPERUSER = TRUEX", "end of input and ';'", 31},
        {"ALTER USERS 'a'", "TABLE or USER", 0},
        {"ALTER USER_X", "TABLE or USER", 0},
        {"ALTER USER bob", "quoted_user_name, ...", 11},
        {"ALTER USER 'bob", "quoted_user_name, ...", 15},
        {"ALTER USER", "quoted_user_name, ...", 10},
        {"ALTER USER 'a',", "end of input and ';'", 14},
    };
    expect_refusals(cases);
    EXPECT_EQ(failure_of("ALTER USER 'a' PRIVILEGES == SELECT"),
              expected(grammar::privilege_keywords().description()));
}

TEST(user_statements, never_quote_what_a_user_statement_holds_in_quotes)
{
    struct secret_case
    {
        std::string_view text;
        std::string_view secret;
        std::string_view quoted_line;
    };
    const secret_case cases[] = {
        {"CREATE USER 'admin' USER_SECURITY_FILE 'hunter2' SECRET 'x'", "hunter2",
         "CREATE USER '*****' USER_SECURITY_FILE '*******' SECRET '*'"},
        {"create user 'admin' password 's3cr\\'et'", "s3cr", "create user '*****' password '********'"},
        {"ALTER USER 'admin', 'p4ss' SUPERUSER = maybe", "p4ss",
         "ALTER USER '*****', '****' SUPERUSER = maybe"},
        {"ALTER USER 'open", "open", "ALTER USER '****"},
        // Misspelt user statements fail on their second word, with the
        // secrets still ahead of the caret.
        {"CREATE USERS 'x' USER_SECURITY_FILE 'secret'", "secret",
         "CREATE USERS '*' USER_SECURITY_FILE '******'"},
        {"alter userx 'secret'", "secret", "alter userx '******'"},
        // A user statement after another one: the text fails at the second,
        // whose quoted texts are as secret.
        {"SHOW TABLES; CREATE USER 'bob' USER_SECURITY_FILE '/keys/bob.json'", "bob",
         "SHOW TABLES; CREATE USER '***' USER_SECURITY_FILE '**************'"},
        {"SELECT 'a' FROM t; alter user 'bob' SUPERUSER = TRUE", "bob",
         "SELECT '*' FROM t; alter user '***' SUPERUSER = TRUE"},
        {"SHOW TABLES create\tusers 'bob'", "bob", "SHOW TABLES create\tusers '***'"},
        // Double-quoted texts are quoted texts too, and a quote of one kind
        // inside a text of the other opens nothing.
        {R"(SELECT "it's" FROM t; CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json' X)", "bob",
         R"(SELECT "****" FROM t; CREATE USER '***' USER_SECURITY_FILE '************' X)"},
        {R"(CREATE USER "bob" USER_SECURITY_FILE '/keys/x.json')", "bob",
         R"(CREATE USER "***" USER_SECURITY_FILE '************')"},
        {R"(CREATE USER 'bob' USER_SECURITY_FILE = "/keys/x.json")", "/keys",
         R"(CREATE USER '***' USER_SECURITY_FILE = "************")"},
        {R"(SELECT 'a"b' FROM t; CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json' X)", "bob",
         R"(SELECT '***' FROM t; CREATE USER '***' USER_SECURITY_FILE '************' X)"},
        {R"(SELECT "a\"b's" FROM t; alter user 'bob' SUPERUSER = maybe)", "bob",
         R"(SELECT "******" FROM t; alter user '***' SUPERUSER = maybe)"},
        // Quotes that do not pair up hide where the secrets are: everything
        // after the first quote is starred.
        {R"(SELECT 'x; CREATE USER 'bob' USER_SECURITY_FILE '/keys/x.json' X)", "bob",
         R"(SELECT '** ****** **** '***' ****************** '************' *)"},
        {R"(SELECT "x FROM t; CREATE USER 'bob' USER_SECURITY_FILE '/k')", "bob",
         R"(SELECT "* **** ** ****** **** '***' ****************** '**')"},
    };
    for (const auto & c : cases) {
        const std::string message = report_of(c.text);
        EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
        const auto first = message.find('\n') + 1;
        EXPECT_EQ(message.substr(first, message.rfind('\n') - first), c.quoted_line) << c.text;
    }
    // The caret stays under the failing character and lines keep counting.
    EXPECT_EQ(caret_column("CREATE USER 'admin' USER_SECURITY_FILE 'hunter2' SECRET 'x'"), 49u);
    const std::string spread = report_of("CREATE USER 'a\nb' USER_SECURITY_FILE 'c' X");
    EXPECT_EQ(spread, "At line 2: expected end of input and ';'.\n*' USER_SECURITY_FILE '*' X\n              "
                      "            ^");
    const std::string second_line = report_of("SHOW TABLES;\nCREATE USER 'bob' USER_SECURITY_FILE '/k' X");
    EXPECT_EQ(second_line,
              "At line 2: expected end of input and ';'.\nCREATE USER '***' USER_SECURITY_FILE '**' X\n^");
    // Other statements keep their text: only user statements are starred,
    // and words in quotes or inside other words name none.
    EXPECT_NE(report_of("SET USER_PROPERTY a = 'visible' b").find("visible"), std::string::npos);
    EXPECT_NE(report_of("SELECT 'CREATE USER x' FROM 'visible' LIMIT x").find("visible"), std::string::npos);
    EXPECT_NE(report_of("SELECT recreate, user FROM 'visible' LIMIT x").find("visible"), std::string::npos);
}

TEST(user_list_statements, read_quoted_names)
{
    EXPECT_TRUE(parse_as<ast::parsed_show_users>("Show Users").user_names.empty());
    EXPECT_EQ(parse_as<ast::parsed_show_users>("SHOW USER 'alice'").user_names, strings{"alice"});
    EXPECT_EQ(parse_as<ast::parsed_show_users>("show user 'a','b' , 'c'").user_names,
              (strings{"a", "b", "c"}));
    EXPECT_EQ(parse_as<ast::parsed_show_users>("SHOW USER ''").user_names, strings{""});
    EXPECT_EQ(parse_as<ast::parsed_drop_user>("DROP USER 'bob', 'bob'").user_names, (strings{"bob", "bob"}));
    EXPECT_EQ(parse_as<ast::parsed_drop_user>("DROP\tUSER\n' a\\'b '").user_names, strings{" a'b "});

    const refusal cases[] = {
        {"SHOWUSERS", grammar::statement_list_text, 0},
        {"SHOW USERSX", show_text, 0},
        {"DROP USER2 'a'", grammar::drop_statements_text, 0},
        {"SHOW USER", "quoted_user_name, ...", 9},
        {"DROP USER alice", "quoted_user_name, ...", 10},
        {"DROP USER 'alice", "quoted_user_name, ...", 16},
        {"DROP USER 'a',", "end of input and ';'", 13},
        {"SHOW USERS 'alice'", "end of input and ';'", 11},
        {"SHOW USER 'a' 'b'", "end of input and ';'", 14},
    };
    expect_refusals(cases);
}

TEST(reload_user_config_statement, reads_the_optional_file)
{
    for (std::string_view text : {"reload user config", "Reload User Config", "RELOAD\tUSER\nCONFIG",
                                  "RELOAD USER CONFIG FROM FILE ''"})
        EXPECT_EQ(parse_as<ast::parsed_reload_user_config>(text).filename, "") << text;
    EXPECT_EQ(parse_as<ast::parsed_reload_user_config>("reload user config from file 'conf/users';").filename,
              "conf/users");
    EXPECT_EQ(parse_as<ast::parsed_reload_user_config>("RELOAD USER CONFIG FROM FILE '  a b  '").filename,
              "  a b  ");
    EXPECT_EQ(parse_as<ast::parsed_reload_user_config>("RELOAD USER CONFIG FROM FILE 'it\\'s\\n'").filename,
              "it'sn");

    const refusal cases[] = {
        {"RELOAD USER CONFIG FROM FILE \"x\"", "FILE 'filename'", 29},
        {"RELOAD USERS CONFIG", "USER CONFIG", 7},
        {"RELOAD USER_CONFIG", "USER CONFIG", 7},
        {"RELOAD USER CONFIGURATION", "USER CONFIG", 11},
        {"RELOAD  ", "USER CONFIG", 8},
        {"RELOAD USER CONFIG FROM", "FILE 'filename'", 23},
        {"RELOAD USER CONFIG FROM FILE", "FILE 'filename'", 28},
        {"RELOAD USER CONFIG FROM FILE 'x", "FILE 'filename'", 31},
        {"RELOAD USER CONFIG FILE 'x'", "end of input and ';'", 19},
        {"RELOAD USER CONFIG FROMFILE 'x'", "end of input and ';'", 19},
        {"RELOADED USER CONFIG", grammar::statement_list_text, 0},
        {"RELOAD\xc3\xa9", "USER CONFIG", 6},
    };
    expect_refusals(cases);
}

TEST(tag_statements, read_tags_and_tables)
{
    for (std::string_view text : {"get tags from t", "Get Tags From t", "GET\tTAGS\nFROM t"})
        EXPECT_EQ(source_names(parse_as<ast::parsed_get_tags>(text).tables), strings{"t/"}) << text;
    EXPECT_EQ(
        source_names(parse_as<ast::parsed_get_tags>("GET TAGS FROM t1, t2 AS x, FIND(TAG='a'), t1").tables),
        (strings{"t1/", "t2/x", "1", "t1/"}));
    const auto attach = parse_as<ast::parsed_attach_tags>("ATTACH TAGS 'a','b' , 'a', '', ' c\\'\\n' TO t;");
    EXPECT_EQ(attach.tags, (strings{"a", "b", "a", "", " c'n"}));
    EXPECT_EQ(source_names(attach.tables), strings{"t/"});
    const auto detach = parse_as<ast::parsed_detach_tags>("detach tags 'x' from t, u");
    EXPECT_EQ(detach.tags, strings{"x"});
    EXPECT_EQ(source_names(detach.tables), (strings{"t/", "u/"}));

    const refusal cases[] = {
        {"ATTACH TAGS a TO t", "TAGS", 11},
        {"ATTACH TAGS TO t", "TAGS", 11},
        {"ATTACH TAGS 'a TO t", "TAGS", 19},
        {"ATTACH TAGS 'a', TO t", "TO", 15},
        {"ATTACH TAGS 'a' 'b' TO t", "TO", 15},
        {"DETACH TAGS 'a' TO t", "FROM", 15},
        {"ATTACH TAGS 'a' FROM t", "TO", 15},
        {"GET TAG FROM t", "TAGS", 3},
        {"GET TAGSFROM t", "TAGS", 3},
        {"GET TAGS t", "FROM", 8},
        {"GET TAGS FROMt", "FROM", 8},
        {"GET TAGS FROM", "table_name or FIND(...), ...", 13},
        {"GET TAGS FROM ,", "table_name or FIND(...), ...", 14},
        {"GETTAGS FROM t", grammar::statement_list_text, 0},
        {"DETACH_TAGS 'a' FROM t", grammar::statement_list_text, 0},
        {"ATTACHTAGS 'a' TO t", grammar::statement_list_text, 0},
        {"attachtags", grammar::statement_list_text, 0},
        // A byte of 0x80 or above ends a keyword: TAGS is whole, FROM is missing.
        {"GET TAGS\x80", "FROM", 8},
        {"GET TAGS\xff FROM t", "FROM", 8},
        {"GET TAGS\xc3\xa9 FROM t", "FROM", 8},
        {"ATTACH TAGS 'a' TO t u", "end of input and ';'", 21},
        {"GET TAGS FROM t,", "end of input and ';'", 15},
    };
    expect_refusals(cases);
    EXPECT_EQ(report_of("GET TAGS\nt"), "At line 1: expected FROM.\nGET TAGS\n        ^");
    EXPECT_EQ(report_of("GET TAGS FROM\n\n"), "At line 3: expected table_name or FIND(...), ....\n\n^");
}

TEST(show_statements, read_tables_and_limits)
{
    EXPECT_EQ(source_names(parse_as<ast::parsed_show_disk_usage>("SHOW Disk_Usage ON t").tables),
              strings{"t/"});
    EXPECT_EQ(source_names(parse_as<ast::parsed_show_grants>("show grants on t, u").tables),
              (strings{"t/", "u/"}));
    EXPECT_EQ(source_names(parse_as<ast::parsed_show_table>("SHOW TABLE t1, t2 AS x").tables),
              (strings{"t1/", "t2/x"}));

    struct limit_case
    {
        std::string_view text;
        std::uint64_t max_count;
    };
    for (const auto & c :
         {limit_case{"show tables", 0}, limit_case{"Show Tables", 0}, limit_case{"SHOW TABLES LIMIT 10", 10},
          limit_case{"SHOW TABLES LIMIT 0", 0}, limit_case{"SHOW TABLES LIMIT 007;", 7},
          limit_case{"SHOW TABLES LIMIT 18446744073709551615", 18'446'744'073'709'551'615u}})
        EXPECT_EQ(parse_as<ast::parsed_show_tables>(c.text).max_count, c.max_count) << c.text;

    const refusal cases[] = {
        {"SHOW GRANT ON t", show_text, 0},
        {"SHOW DISK USAGE ON t", show_text, 0},
        {"SHOW", show_text, 0},
        {"SHOW\xc3\xa9", show_text, 0},
        {"SHOWTABLES", grammar::statement_list_text, 0},
        {"SHOW TABLES LIMIT 18446744073709551616", "max_count", 18},
        {"SHOW TABLES LIMIT", "max_count", 17},
        {"SHOW TABLES LIMIT x", "max_count", 18},
        {"SHOW TABLES LIMIT -1", "max_count", 18},
        {"SHOW TABLES LIMIT ;", "max_count", 18},
        {"SHOW TABLES LIMIT 5 6", "end of input and ';'", 20},
        {"SHOW TABLES LIMIT 5x", "end of input and ';'", 19},
        {"SHOW TABLES LIMIT5", "end of input and ';'", 12},
        {"SHOW TABLES LIMITED", "end of input and ';'", 12},
        {"SHOW TABLE", "table_name or FIND(...), ...", 10},
        {"SHOW GRANTS ON", "table_name or FIND(...), ...", 14},
        {"SHOW DISK_USAGE ON ,", "table_name or FIND(...), ...", 19},
        {"SHOW TABLE t,", "end of input and ';'", 12},
        {"SHOW GRANTS t", show_text, 11},
        {"SHOW GRANTS ONt", show_text, 11},
        {"SHOW DISK_USAGE", show_text, 15},
    };
    expect_refusals(cases);
    EXPECT_EQ(report_of("SHOW TABLES LIMIT\nx"), "At line 2: expected max_count.\nx\n^");
}

TEST(revoke_statement, reads_privileges_targets_and_users)
{
    const auto revoke = parse_as<ast::parsed_revoke>("REVOKE SELECT, INSERT ON t FROM u");
    EXPECT_EQ(auth::bits(revoke.privileges), 0x6u);
    EXPECT_EQ(source_names(revoke.targets), strings{"t/"});
    EXPECT_EQ(revoke.grantees, strings{"u"});
    ast::parsed_statement statement;
    std::string message;
    ASSERT_FALSE(parse_query(slice{std::string_view{"revoke select on t from u"}}, statement, message));
    EXPECT_EQ(statement.index(), 22u);

    EXPECT_EQ(parse_as<ast::parsed_revoke>("REVOKE ALL ON t FROM u").privileges, auth::privilege::ALL);
    EXPECT_EQ(parse_as<ast::parsed_revoke>("REVOKE DENIED, SELECT ON t FROM u").privileges,
              auth::privilege::DENIED);
    EXPECT_EQ(auth::bits(parse_as<ast::parsed_revoke>("REVOKE SELECT ,INSERT\nON t FROM u").privileges),
              0x6u);
    const auto two = parse_as<ast::parsed_revoke>("REVOKE SELECT ON a, b FROM u, v");
    EXPECT_EQ(source_names(two.targets), (strings{"a/", "b/"}));
    EXPECT_EQ(two.grantees, (strings{"u", "v"}));

    const refusal cases[] = {
        {"REVOKE SELECTED ON t FROM u", "ON or ','", 13},
        {"REVOKE SELECT, FOO ON t FROM u", "ON or ','", 13},
        {"REVOKE SELECT , FOO ON t FROM u", "ON or ','", 14},
        {"REVOKE SELECT ONt FROM u", "ON or ','", 14},
        {"REVOKE SELECT ON t TO u", "FROM or ','", 18},
        {"REVOKE SELECT ON t FROM", "user, ...", 23},
        {"REVOKEX SELECT ON t FROM u", grammar::statement_list_text, 0},
    };
    expect_refusals(cases);
    EXPECT_EQ(failure_of("REVOKE FOO ON t FROM u"), expected(grammar::privilege_keywords().description()));
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
