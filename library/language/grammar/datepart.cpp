#include "language/grammar/datepart.hpp"

#include "language/grammar/time_keywords.hpp"

namespace yvo::query::grammar {

namespace {

const keyword_set<time::datepart> & predefined_datepart_unit()
{
    static const keyword_set<time::datepart> words{
        {"year", time::datepart::year},
        {"month", time::datepart::month},
        {"day", time::datepart::day},
    };
    return words;
}

// , $timestamp ) <relation>, shared by both forms.
time::relationship parse_form_tail(parse_context & context)
{
    context.record("','");
    context.expect(context.character(','));
    context.record("$timestamp");
    context.expect(context.whole_word("$timestamp"));
    context.record("')'");
    context.expect(context.character(')'));
    time::relationship relation{};
    context.skip();
    context.expect(predefined_datepart_relationship().match(context, relation, false));
    return relation;
}

bool parse_weekday_form(parse_context & context, time::datepart_spec & out)
{
    if (!context.no_case("weekday")) return false;
    out.relationship = parse_form_tail(context);
    std::uint8_t day = 0;
    context.skip();
    context.expect(predefined_weekday().match(context, day, false));
    out.part = time::datepart::weekday;
    out.value = day;
    return true;
}

bool parse_numeric_form(parse_context & context, time::datepart_spec & out)
{
    context.skip();
    if (!predefined_datepart_unit().match(context, out.part, false)) return false;
    out.relationship = parse_form_tail(context);
    context.skip();
    context.expect(context.raw_signed(out.value));
    return true;
}

} // namespace

bool parse_datepart(parse_context & context, time::datepart_spec & out)
{
    context.record("DATEPART");
    if (!context.whole_word("DATEPART")) return false;
    context.record("'('");
    context.expect(context.character('('));
    time::datepart_spec read;
    const char * form = context.pos;
    const bool matched =
        parse_weekday_form(context, read) || (context.pos = form, parse_numeric_form(context, read));
    if (!matched) context.pos = form;
    context.expect(matched);
    out = read;
    return true;
}

} // namespace yvo::query::grammar
