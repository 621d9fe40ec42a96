#include "language/grammar/statement_dispatch.hpp"

#include "language/grammar/admin_statements.hpp"
#include "language/grammar/data_statements.hpp"
#include "language/grammar/keyword_table.hpp"
#include "language/grammar/maintenance_statements.hpp"
#include "language/grammar/select.hpp"

#include <array>
#include <span>

namespace yvo::query::grammar {

namespace {

using statement_rule = bool (*)(parse_context &, ast::parsed_statement &);

// A statement grammar as an alternative of the dispatch. The record is
// built where the statement keeps it (a SELECT's record is large, moving it
// over costs more than some of its clauses): whatever the variant held is
// replaced by a new record first. After a soft failure the variant holds
// what the grammar left; the next alternative replaces it, and when none
// matches the parse fails.
template <typename Record, bool (*Parse)(parse_context &, Record &)>
bool apply(parse_context & context, ast::parsed_statement & statement)
{
    return Parse(context, statement.emplace<Record>());
}

// The grammars of one first word, in the order they are tried.
struct first_word
{
    std::string_view word;
    std::span<const statement_rule> rules;
};

constexpr statement_rule alter_rules[] = {apply<ast::parsed_alter_table, parse_alter_table_statement>,
                                          apply<ast::parsed_alter_user, parse_alter_user_statement>};
constexpr statement_rule analyze_rules[] = {apply<ast::parsed_analyze, parse_analyze_statement>};
constexpr statement_rule attach_rules[] = {apply<ast::parsed_attach_tags, parse_attach_tags_statement>};
constexpr statement_rule copy_rules[] = {apply<ast::parsed_copy_select, parse_copy_statement>};
constexpr statement_rule create_rules[] = {
    apply<ast::parsed_create_aggregated_table, parse_create_aggregated_table_statement>,
    apply<ast::parsed_create_table, parse_create_table_statement>,
    apply<ast::parsed_create_user, parse_create_user_statement>};
constexpr statement_rule delete_rules[] = {apply<ast::parsed_delete, parse_delete_statement>};
constexpr statement_rule detach_rules[] = {apply<ast::parsed_detach_tags, parse_detach_tags_statement>};
constexpr statement_rule drop_rules[] = {
    apply<ast::parsed_drop_table, parse_drop_table_statement>,
    apply<ast::parsed_drop_user, parse_drop_user_statement>,
    apply<ast::parsed_drop_user_properties, parse_drop_user_properties_statement>};
constexpr statement_rule get_rules[] = {apply<ast::parsed_get_tags, parse_get_tags_statement>};
constexpr statement_rule grant_rules[] = {apply<ast::parsed_grant, parse_grant_statement>};
constexpr statement_rule import_rules[] = {apply<ast::parsed_import_table, parse_import_statement>};
constexpr statement_rule insert_rules[] = {apply<ast::parsed_insert_table, parse_insert_statement>};
constexpr statement_rule nuke_rules[] = {apply<ast::parsed_nuke, parse_nuke_statement>};
constexpr statement_rule orderbook_rules[] = {apply<ast::parsed_orderbook, parse_orderbook_statement>};
constexpr statement_rule put_rules[] = {apply<ast::parsed_put, parse_put_statement>};
constexpr statement_rule reload_rules[] = {
    apply<ast::parsed_reload_user_config, parse_reload_user_config_statement>};
constexpr statement_rule repair_rules[] = {apply<ast::parsed_repair_table, parse_repair_table_statement>};
constexpr statement_rule revoke_rules[] = {apply<ast::parsed_revoke, parse_revoke_statement>};
constexpr statement_rule select_rules[] = {apply<ast::parsed_select, parse_select_statement>};
constexpr statement_rule set_rules[] = {
    apply<ast::parsed_set_user_properties, parse_set_user_properties_statement>};
// SHOW TABLE before SHOW TABLES and SHOW USER before SHOW USER_PROPERTY and
// SHOW USERS: each refuses the longer word by its whole-word test.
constexpr statement_rule show_rules[] = {
    apply<ast::parsed_show_disk_usage, parse_show_disk_usage_statement>,
    apply<ast::parsed_show_grants, parse_show_grants_statement>,
    apply<ast::parsed_show_table, parse_show_table_statement>,
    apply<ast::parsed_show_tables, parse_show_tables_statement>,
    apply<ast::parsed_show_users, parse_show_user_statement>,
    apply<ast::parsed_show_user_properties, parse_show_user_properties_statement>,
    apply<ast::parsed_show_users, parse_show_users_statement>};
constexpr statement_rule slippage_rules[] = {apply<ast::parsed_slippage, parse_slippage_statement>};
constexpr statement_rule trim_rules[] = {apply<ast::parsed_trim, parse_trim_statement>};
constexpr statement_rule update_rules[] = {apply<ast::parsed_update, parse_update_statement>};

constexpr std::array<first_word, 24> first_words{{
    {"alter", alter_rules},   {"analyze", analyze_rules},
    {"attach", attach_rules}, {"copy", copy_rules},
    {"create", create_rules}, {"delete", delete_rules},
    {"detach", detach_rules}, {"drop", drop_rules},
    {"get", get_rules},       {"grant", grant_rules},
    {"import", import_rules}, {"insert", insert_rules},
    {"nuke", nuke_rules},     {"orderbook", orderbook_rules},
    {"put", put_rules},       {"reload", reload_rules},
    {"repair", repair_rules}, {"revoke", revoke_rules},
    {"select", select_rules}, {"set", set_rules},
    {"show", show_rules},     {"slippage", slippage_rules},
    {"trim", trim_rules},     {"update", update_rules},
}};

const keyword_set<std::size_t> & first_word_table()
{
    static const keyword_set<std::size_t> table = [] {
        keyword_set<std::size_t> words;
        for (std::size_t i = 0; i < first_words.size(); ++i)
            words.add(first_words[i].word, i);
        return words;
    }();
    return table;
}

// The first word picks the grammars without being consumed; none of them
// matching is reported at the first word.
void parse_dispatched(parse_context & context, ast::parsed_statement & statement)
{
    const char * start = context.pos;
    std::size_t word = 0;
    if (!first_word_table().match(context, word)) context.fail(unnamed_rule);
    context.pos = start;
    for (const statement_rule rule : first_words[word].rules) {
        if (rule(context, statement)) return;
        context.pos = start;
    }
    context.fail(unnamed_rule);
}

} // namespace

bool parse_statement(parse_context & context, ast::parsed_statement & statement)
{
    context.record(statement_list_text);
    context.skip();
    parse_dispatched(context, statement);
    context.record(end_of_statement_text);
    context.character(';');
    context.skip();
    context.expect(context.at_end(), end_of_input);
    return true;
}

} // namespace yvo::query::grammar
