#include "query/grammar/statement_dispatch.hpp"

#include "query/grammar/keyword_table.hpp"
#include "query/grammar/maintenance_statements.hpp"
#include "query/grammar/select.hpp"

#include <array>
#include <span>

namespace yvo::query::grammar {

namespace {

using statement_rule = bool (*)(parse_context &, ast::parsed_statement &);

// A statement grammar as an alternative of the dispatch: on success the
// record replaces whatever the variant held; on a soft failure the variant is
// untouched.
template <typename Record, bool (*Parse)(parse_context &, Record &)>
bool apply(parse_context & context, ast::parsed_statement & statement)
{
    Record record{};
    if (!Parse(context, record)) return false;
    statement = std::move(record);
    return true;
}

// The grammars of one first word, in the order they are tried. A word whose
// grammars are not built yet has none and matches nothing.
struct first_word
{
    std::string_view word;
    std::span<const statement_rule> rules;
};

constexpr statement_rule delete_rules[] = {apply<ast::parsed_delete, parse_delete_statement>};
constexpr statement_rule drop_rules[] = {apply<ast::parsed_drop_table, parse_drop_table_statement>};
constexpr statement_rule repair_rules[] = {apply<ast::parsed_repair_table, parse_repair_table_statement>};
constexpr statement_rule select_rules[] = {apply<ast::parsed_select, parse_select_statement>};
constexpr statement_rule trim_rules[] = {apply<ast::parsed_trim, parse_trim_statement>};
constexpr statement_rule update_rules[] = {apply<ast::parsed_update, parse_update_statement>};

constexpr std::array<first_word, 24> first_words{{
    {"alter", {}},
    {"analyze", {}},
    {"attach", {}},
    {"copy", {}},
    {"create", {}},
    {"delete", delete_rules},
    {"detach", {}},
    {"drop", drop_rules},
    {"get", {}},
    {"grant", {}},
    {"import", {}},
    {"insert", {}},
    {"nuke", {}},
    {"orderbook", {}},
    {"put", {}},
    {"reload", {}},
    {"repair", repair_rules},
    {"revoke", {}},
    {"select", select_rules},
    {"set", {}},
    {"show", {}},
    {"slippage", {}},
    {"trim", trim_rules},
    {"update", update_rules},
}};

const keyword_set<std::size_t> & first_word_table()
{
    static const keyword_set<std::size_t> table = [] {
        keyword_set<std::size_t> words;
        for (std::size_t i = 0; i < first_words.size(); ++i) words.add(first_words[i].word, i);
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
    for (const statement_rule rule : first_words[word].rules)
    {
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
