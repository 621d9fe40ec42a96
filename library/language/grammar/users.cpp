#include "language/grammar/admin_statements.hpp"
#include "language/grammar/common_clauses.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/privileges.hpp"
#include "language/grammar/required_tokens.hpp"

#include <array>

namespace yvo::query::grammar {

namespace {

constexpr std::string_view user_names_text = "quoted_user_name, ...";

const symbols_parser<auth::user_privileges_cmd> & privileges_command_table()
{
    static constexpr std::array<std::pair<std::string_view, auth::user_privileges_cmd>, 3> rows{{
        {"ADD", auth::user_privileges_cmd::ADD},
        {"DROP", auth::user_privileges_cmd::DROP},
        {"SET", auth::user_privileges_cmd::SET},
    }};
    static const symbols_parser<auth::user_privileges_cmd> table{"cmd", rows};
    return table;
}

// [PRIVILEGES [=] privilege, ...]: the empty set without the clause.
auth::privilege parse_privileges_clause(parse_context & context)
{
    context.record("PRIVILEGES");
    if (!context.whole_word("PRIVILEGES")) return auth::privilege{};
    optional_character(context, '=');
    context.record("privilege, ...");
    auth::privilege value{};
    context.expect(parse_privileges(context, value));
    return value;
}

// [KEYWORD = TRUE|FALSE]: empty without the keyword.
std::optional<bool> parse_flag_change(parse_context & context, std::string_view keyword)
{
    if (!context.whole_word(keyword)) return std::nullopt;
    context.record("'='");
    expect_character(context, '=');
    context.record("TRUE or FALSE");
    bool value = false;
    context.skip();
    context.expect(parse_boolean_word(context, value));
    return value;
}

void expect_user_names(parse_context & context, std::vector<std::string> & names)
{
    context.record(user_names_text);
    context.skip();
    context.expect(parse_quoted_names(context, names));
}

// WORD USER 'name', ... (SHOW USER, DROP USER).
template <typename Record>
bool parse_user_list_statement(parse_context & context, std::string_view word, std::string_view text,
                               Record & statement)
{
    if (!distinguishing_words(context, word, text, "USER")) return false;
    Record read;
    expect_user_names(context, read.user_names);
    statement = std::move(read);
    return true;
}

} // namespace

bool parse_create_user_statement(parse_context & context, ast::parsed_create_user & statement)
{
    if (!distinguishing_words(context, "CREATE", "TABLE, AGGREGATED TABLE or USER", "USER")) return false;
    ast::parsed_create_user read;
    context.record("quoted_user_name");
    expect_lexeme(context, [&] { return parse_quoted_string(context, read.user_name); });
    context.record("UID");
    if (context.whole_word("UID")) {
        optional_character(context, '=');
        context.record("user_id");
        // User ids are 32 bits wide: a larger number is refused here rather
        // than cut to its low bits.
        std::uint32_t uid = 0;
        expect_lexeme(context, [&] { return context.raw_unsigned(uid); });
        read.uid = uid;
    }
    expect_recorded_keyword(context, "USER_SECURITY_FILE", "USER_SECURITY_FILE");
    optional_character(context, '=');
    context.record("'file_name'");
    expect_lexeme(context, [&] { return parse_quoted_string(context, read.user_security_file); });
    context.record("PRIVILEGES, SUPERUSER, DISABLED");
    read.privileges = parse_privileges_clause(context);
    context.record("SUPERUSER");
    read.superuser = context.whole_word("SUPERUSER");
    context.record("DISABLED");
    read.disabled = context.whole_word("DISABLED");
    statement = std::move(read);
    return true;
}

bool parse_alter_user_statement(parse_context & context, ast::parsed_alter_user & statement)
{
    if (!distinguishing_words(context, "ALTER", "TABLE or USER", "USER")) return false;
    ast::parsed_alter_user read;
    expect_user_names(context, read.user_names);
    context.record("ADD PRIVILEGES, DROP PRIVILEGES or SET PRIVILEGES");
    if (!privileges_command_table().parse(context, read.command))
        read.command = auth::user_privileges_cmd::SET;
    read.privileges = parse_privileges_clause(context);
    read.superuser = parse_flag_change(context, "SUPERUSER");
    read.disabled = parse_flag_change(context, "DISABLED");
    statement = std::move(read);
    return true;
}

bool parse_show_users_statement(parse_context & context, ast::parsed_show_users & statement)
{
    if (!distinguishing_words(context, "SHOW", show_statements_text, "USERS")) return false;
    statement = {};
    return true;
}

bool parse_show_user_statement(parse_context & context, ast::parsed_show_users & statement)
{
    return parse_user_list_statement(context, "SHOW", show_statements_text, statement);
}

bool parse_drop_user_statement(parse_context & context, ast::parsed_drop_user & statement)
{
    return parse_user_list_statement(context, "DROP", drop_statements_text, statement);
}

bool parse_reload_user_config_statement(parse_context & context, ast::parsed_reload_user_config & statement)
{
    if (!context.whole_word("RELOAD")) return false;
    context.skip();
    context.record("USER CONFIG");
    const char * words = context.pos;
    if (!context.whole_word("USER")) {
        context.pos = words;
        context.fail(unnamed_rule);
    }
    expect_keyword(context, "CONFIG");
    ast::parsed_reload_user_config read;
    {
        backtrack from{context};
        context.skip();
        context.record("FROM");
        if (from.keep(context.whole_word("FROM"))) {
            context.skip();
            context.record("FILE 'filename'");
            expect_keyword(context, "FILE");
            expect_lexeme(context, [&] { return parse_quoted_string(context, read.filename); });
        }
    }
    statement = std::move(read);
    return true;
}

} // namespace yvo::query::grammar
