#pragma once

// The grammars of the administration statements: users, user properties,
// tags, SHOW, REVOKE and RELOAD USER CONFIG. Each fails softly until it has
// read the words that tell it from the other statements of its first word;
// after them it succeeds or ends the parse.

#include "language/grammar/parse_context.hpp"
#include "language/parse/admin_statements.hpp"

#include <string_view>

namespace yvo::query::grammar {

// What every SHOW grammar records after SHOW.
inline constexpr std::string_view show_statements_text =
    "DISK_USAGE ON, GRANTS ON, TABLE or TABLES, USER, USERS or USER_PROPERTY";
// What every DROP grammar records after DROP.
inline constexpr std::string_view drop_statements_text = "TABLE, USER or USER_PROPERTY";

bool parse_set_user_properties_statement(parse_context & context,
                                         ast::parsed_set_user_properties & statement);
bool parse_show_user_properties_statement(parse_context & context,
                                          ast::parsed_show_user_properties & statement);
bool parse_drop_user_properties_statement(parse_context & context,
                                          ast::parsed_drop_user_properties & statement);

bool parse_create_user_statement(parse_context & context, ast::parsed_create_user & statement);
bool parse_alter_user_statement(parse_context & context, ast::parsed_alter_user & statement);
bool parse_show_users_statement(parse_context & context, ast::parsed_show_users & statement);
bool parse_show_user_statement(parse_context & context, ast::parsed_show_users & statement);
bool parse_drop_user_statement(parse_context & context, ast::parsed_drop_user & statement);

bool parse_reload_user_config_statement(parse_context & context, ast::parsed_reload_user_config & statement);

bool parse_get_tags_statement(parse_context & context, ast::parsed_get_tags & statement);
bool parse_attach_tags_statement(parse_context & context, ast::parsed_attach_tags & statement);
bool parse_detach_tags_statement(parse_context & context, ast::parsed_detach_tags & statement);

bool parse_show_disk_usage_statement(parse_context & context, ast::parsed_show_disk_usage & statement);
bool parse_show_grants_statement(parse_context & context, ast::parsed_show_grants & statement);
bool parse_show_table_statement(parse_context & context, ast::parsed_show_table & statement);
bool parse_show_tables_statement(parse_context & context, ast::parsed_show_tables & statement);

bool parse_revoke_statement(parse_context & context, ast::parsed_revoke & statement);

} // namespace yvo::query::grammar
