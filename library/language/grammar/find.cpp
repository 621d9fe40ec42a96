#include "language/grammar/find.hpp"

#include "language/grammar/identifiers.hpp"
#include "language/parse/reserved.hpp"

namespace yvo::query::grammar {

namespace {

// Keywords of FIND are case-insensitive literals without a whole-word test:
// NOTTAG reads as NOT TAG.

bool is_table_identifier(const identifier & value) noexcept
{
    return value == reserved::identifier::table;
}

find_request::element make_negation(const find_request::tag & tag)
{
    return find_request::negation<find_request::tag>{tag};
}

// "=" after a criterion's keyword, recorded as "'='".
void expect_equals(parse_context & context)
{
    context.record("'='");
    backtrack step{context};
    context.expect(step.keep(context.character('=')));
}

bool parse_tag_part(parse_context & context, std::variant<std::string, identifier> & part)
{
    backtrack rule{context};
    context.skip();
    std::string text;
    if (parse_quoted_string(context, text)) {
        part = std::move(text);
        return rule.keep(true);
    }
    identifier name;
    if (parse_identifier(context, name) && is_table_identifier(name)) {
        part = std::move(name);
        return rule.keep(true);
    }
    return false;
}

bool parse_tag_name(parse_context & context, std::vector<std::variant<std::string, identifier>> & parts)
{
    std::variant<std::string, identifier> part;
    if (!parse_tag_part(context, part)) return false;
    parts.push_back(std::move(part));
    for (;;) {
        context.record("'||'");
        backtrack more{context};
        if (!context.text("||") || !parse_tag_part(context, part)) break;
        more.keep(true);
        parts.push_back(std::move(part));
    }
    return true;
}

bool parse_tag_criterion(parse_context & context, find_request::tag & tag)
{
    backtrack rule{context};
    if (!context.no_case("TAG")) return false;
    expect_equals(context);
    context.record("quoted_tag_name");
    find_request::tag read;
    context.expect(parse_tag_name(context, read.parts));
    tag = std::move(read);
    return rule.keep(true);
}

bool parse_affix_criterion(parse_context & context, std::string_view keyword, std::string_view expected,
                           std::string & affix)
{
    backtrack rule{context};
    if (!context.no_case(keyword)) return false;
    expect_equals(context);
    context.record(expected);
    context.skip();
    context.expect(parse_quoted_string(context, affix));
    return rule.keep(true);
}

bool parse_entry_type_criterion(parse_context & context, find_request::entry_type & criterion)
{
    backtrack rule{context};
    if (!context.no_case("TYPE")) return false;
    expect_equals(context);
    context.expect(entry_types().parse(context, criterion.type));
    return rule.keep(true);
}

bool parse_criterion(parse_context & context, find_request::element & element)
{
    if (find_request::tag tag; parse_tag_criterion(context, tag)) {
        element = std::move(tag);
        return true;
    }
    if (find_request::prefix prefix;
        parse_affix_criterion(context, "PREFIX", "quoted_prefix_name", prefix.affix)) {
        element = std::move(prefix);
        return true;
    }
    if (find_request::suffix suffix;
        parse_affix_criterion(context, "SUFFIX", "quoted_suffix_name", suffix.affix)) {
        element = std::move(suffix);
        return true;
    }
    if (find_request::entry_type type; parse_entry_type_criterion(context, type)) {
        element = type;
        return true;
    }
    return false;
}

bool parse_not_tag_criterion(parse_context & context, find_request::element & element)
{
    backtrack rule{context};
    if (!context.no_case("NOT")) return false;
    context.record("TAG");
    find_request::tag tag;
    context.expect(parse_tag_criterion(context, tag));
    element = make_negation(tag);
    return rule.keep(true);
}

// The boolean of RECURSIVE=, TRUE or FALSE in any case.
bool parse_boolean(parse_context & context, bool & value)
{
    if (context.no_case("true")) {
        value = true;
        return true;
    }
    if (context.no_case("false")) {
        value = false;
        return true;
    }
    return false;
}

bool parse_recursive_option(parse_context & context, bool & recursive)
{
    backtrack rule{context};
    if (!context.no_case("RECURSIVE")) return false;
    expect_equals(context);
    context.record("TRUE or FALSE");
    context.expect(parse_boolean(context, recursive));
    return rule.keep(true);
}

void parse_item(parse_context & context, std::vector<find_request::element> & criteria)
{
    context.record("TYPE, PREFIX, TAG or NOT TAG");
    find_request::element element;
    context.expect(parse_criterion(context, element) || parse_not_tag_criterion(context, element));
    criteria.push_back(std::move(element));
    context.record("AND or ')'");
}

// [, RECURSIVE=...] then ")": one step, so a missing ")" fails where the
// option would have begun.
bool parse_option_and_close(parse_context & context, bool & recursive)
{
    backtrack step{context};
    recursive = false;
    if (const char * before = context.pos; context.character(',')) {
        context.record("RECURSIVE");
        context.expect(parse_recursive_option(context, recursive));
    } else {
        context.pos = before;
    }
    return step.keep(context.character(')'));
}

} // namespace

const symbols_parser<kernel::entry_type> & entry_types()
{
    static const symbols_parser<kernel::entry_type> table{"entry_type", find_request::entry_type::names()};
    return table;
}

bool parse_find_statement(parse_context & context, find_request & request)
{
    backtrack rule{context};
    if (!context.no_case("FIND")) return false;
    context.record("(find_expression AND ...)");
    {
        backtrack open{context};
        context.expect(open.keep(context.character('(')));
    }
    find_request read;
    parse_item(context, read.criteria);
    for (;;) {
        backtrack more{context};
        if (!context.no_case("AND")) break;
        more.keep(true);
        parse_item(context, read.criteria);
    }
    context.expect(parse_option_and_close(context, read.recursive));
    request = std::move(read);
    return rule.keep(true);
}

} // namespace yvo::query::grammar
