// Feeds arbitrary text to the FIND statement and to every literal grammar.
// The first byte picks the grammar, the rest is the text. A grammar may
// refuse the text softly or with an expectation failure; anything else (a
// crash, another exception, a position outside the text) is a fault.

#include "language/grammar/calendar_ranges.hpp"
#include "language/grammar/column_definition.hpp"
#include "language/grammar/datepart.hpp"
#include "language/grammar/datetime_literal.hpp"
#include "language/grammar/durations.hpp"
#include "language/grammar/find.hpp"
#include "language/grammar/identifiers.hpp"
#include "language/grammar/json_identifier.hpp"
#include "language/grammar/point.hpp"
#include "language/grammar/range_clause.hpp"
#include "language/grammar/time_generators.hpp"
#include "language/grammar/time_ranges.hpp"
#include "language/grammar/timespec_literal.hpp"
#include "language/grammar/window.hpp"
#include "language/parse/error_report.hpp"
#include "language/parse/parse_find.hpp"
#include "language/parse/parse_timespec.hpp"

#include <cstdlib>
#include <string_view>

namespace {

using namespace yvo::query;
using namespace yvo::query::grammar;

template <typename Value, typename Rule> void run(std::string_view text, Rule rule)
{
    std::string_view sink;
    parse_context context{text, &sink};
    Value value{};
    try {
        rule(context, value);
    } catch (const expectation_failure & failure) {
        if (failure.where() < context.first || failure.where() > context.last) std::abort();
        std::string message;
        handle_error(message, sink, context.first, context.last, failure.where(), failure.what_text());
    }
    if (context.pos < context.first || context.pos > context.last) std::abort();
}

bool has_quote_or_backslash(std::string_view text)
{
    return text.find_first_of("'\\") != std::string_view::npos;
}

bool has_quote_or_backslash(const find_request & request)
{
    auto tag_has = [](const find_request::tag & tag) {
        for (const auto & part : tag.parts)
            if (const auto * text = std::get_if<std::string>(&part); text && has_quote_or_backslash(*text))
                return true;
        return false;
    };
    for (const auto & criterion : request.criteria) {
        if (const auto * tag = std::get_if<find_request::tag>(&criterion); tag && tag_has(*tag)) return true;
        if (const auto * negation = std::get_if<find_request::negation<find_request::tag>>(&criterion);
            negation && tag_has(negation->negated_criterion))
            return true;
        if (const auto * prefix = std::get_if<find_request::prefix>(&criterion);
            prefix && has_quote_or_backslash(prefix->affix))
            return true;
        if (const auto * suffix = std::get_if<find_request::suffix>(&criterion);
            suffix && has_quote_or_backslash(suffix->affix))
            return true;
    }
    return false;
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text{reinterpret_cast<const char *>(data) + 1, size - 1};
    switch (data[0] % 16) {
    case 0: {
        const auto [matched, request, expected] = parse_find(text);
        if (!matched && !request.criteria.empty()) std::abort();
        // What prints back parses again to the same request, unless a text
        // holds a quote or a backslash, which the printer does not escape.
        if (matched && !has_quote_or_backslash(request) &&
            std::get<1>(parse_find(to_string(request))) != request)
            std::abort();
        break;
    }
    case 1:
        (void)parse_timespec(text);
        break;
    case 2:
        run<yvo::timespec>(text, parse_generalized_timespec);
        break;
    case 3:
        run<yvo::time::duration>(text, parse_datetime_duration);
        break;
    case 4:
        run<std::int64_t>(text, parse_time_duration);
        break;
    case 5:
        run<time_ranges_spec>(text, parse_time_ranges_spec);
        break;
    case 6:
        run<time_ranges_join_spec>(text, parse_time_ranges_join);
        break;
    case 7:
        run<grouped_time_interval>(text, parse_grouped_time_range);
        break;
    case 8:
        run<ast::parsed_window>(text, parse_window_clause);
        break;
    case 9:
        run<std::uint32_t>(text, parse_ip);
        break;
    case 10:
        run<std::uint64_t>(text, parse_geohash64);
        break;
    case 11:
        run<point_value>(text, parse_point);
        break;
    case 12:
        run<identifier>(text, parse_json_identifier);
        break;
    case 13:
        run<column_description>(text, parse_column_definition);
        break;
    case 14:
        run<sub_time_interval>(text, parse_sub_time_range);
        break;
    default:
        run<yvo::time::datepart_spec>(text, parse_datepart);
        break;
    }
    return 0;
}
