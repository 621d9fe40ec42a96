#include "language/grammar/window.hpp"

#include "language/grammar/durations.hpp"
#include "language/grammar/identifiers.hpp"

#include <limits>

namespace yvo::query::grammar {

namespace {

constexpr time::duration largest_duration{0, 0, 0, std::numeric_limits<std::int64_t>::max(), 999'999'999};

ast::parsed_window make_parsed_window(std::vector<std::string> columns, ast::window_size_value size,
                                      ast::window_size_value hop) noexcept
{
    return {std::move(columns), size, hop};
}

bool parse_size(parse_context & context, ast::window_size_value & size)
{
    context.skip();
    if (time::duration d; parse_datetime_duration(context, d)) {
        size = d;
        return true;
    }
    std::uint32_t rows = 0;
    if (!context.raw_unsigned(rows)) return false;
    size = std::uint64_t{rows};
    return true;
}

bool parse_column_name(parse_context & context, std::string & name)
{
    backtrack rule{context};
    context.skip();
    return rule.keep(parse_identifier_string(context, name));
}

bool parse_partition_by(parse_context & context, std::vector<std::string> & columns)
{
    backtrack rule{context};
    std::string name;
    if (!context.no_case("PARTITION") || !context.no_case("BY") || !parse_column_name(context, name))
        return false;
    std::vector<std::string> read{std::move(name)};
    for (;;) {
        backtrack more{context};
        if (!context.character(',') || !parse_column_name(context, name)) break;
        more.keep(true);
        read.push_back(std::move(name));
    }
    columns = std::move(read);
    return rule.keep(true);
}

// PARTITION BY cols "," as one optional group.
std::vector<std::string> parse_leading_partition(parse_context & context)
{
    backtrack group{context};
    std::vector<std::string> columns;
    if (parse_partition_by(context, columns) && context.character(',')) {
        group.keep(true);
        return columns;
    }
    return {};
}

bool parse_hopping_window(parse_context & context, ast::parsed_window & window)
{
    backtrack rule{context};
    if (!context.whole_word("HOPPINGWINDOW") || !context.character('(')) return false;
    auto columns = parse_leading_partition(context);
    ast::window_size_value size;
    ast::window_size_value hop;
    if (!parse_size(context, size) || !context.character(',') || !parse_size(context, hop) ||
        !context.character(')'))
        return false;
    window = make_parsed_window(std::move(columns), size, hop);
    return rule.keep(true);
}

bool parse_tumbling_window(parse_context & context, ast::parsed_window & window)
{
    backtrack rule{context};
    if (!context.whole_word("TUMBLINGWINDOW") || !context.character('(')) return false;
    auto columns = parse_leading_partition(context);
    ast::window_size_value size;
    if (!parse_size(context, size) || !context.character(')')) return false;
    window = make_parsed_window(std::move(columns), size, size);
    return rule.keep(true);
}

bool parse_infinite_window(parse_context & context, ast::parsed_window & window)
{
    backtrack rule{context};
    if (!context.whole_word("INFINITEWINDOW") || !context.character('(')) return false;
    std::vector<std::string> columns;
    if (const char * before = context.pos; !parse_partition_by(context, columns)) context.pos = before;
    if (!context.character(')')) return false;
    window = make_parsed_window(std::move(columns), largest_duration, largest_duration);
    return rule.keep(true);
}

} // namespace

bool parse_window_clause(parse_context & context, ast::parsed_window & window)
{
    return parse_hopping_window(context, window) || parse_tumbling_window(context, window) ||
           parse_infinite_window(context, window);
}

} // namespace yvo::query::grammar
