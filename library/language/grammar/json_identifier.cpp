#include "language/grammar/json_identifier.hpp"

#include "language/grammar/identifiers.hpp"

#include <limits>

namespace yvo::query::grammar {

namespace {

constexpr std::string_view json_index_in_range = "a JSON index that fits in 32 bits";

bool parse_json_integer(parse_context & context, std::int32_t & position)
{
    const char * start = context.pos;
    const bool negative = context.peek() == '-';
    if (context.peek() == '-' || context.peek() == '+') ++context.pos;
    if (context.at_end() || !is_digit(context.peek())) {
        context.pos = start;
        return false;
    }
    std::uint64_t magnitude = 0;
    const char * digits = context.pos;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (!context.raw_unsigned(magnitude) || magnitude > limit) {
        context.pos = digits;
        context.record(json_index_in_range);
        context.fail(json_index_in_range);
    }
    position = negative ? static_cast<std::int32_t>(0 - magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

// ->step ... ->>step
bool parse_json_path(parse_context & context, json_path & path)
{
    backtrack rule{context};
    json_path read;
    json_path_step step;
    if (context.raw_text("->") && parse_json_index(context, step)) {
        read.push_back(std::move(step));
        for (;;) {
            backtrack more{context};
            if (!context.raw_text("->") || !parse_json_index(context, step)) break;
            more.keep(true);
            read.push_back(std::move(step));
        }
    } else {
        context.pos = rule.mark();
    }
    if (!context.raw_text("->>") || !parse_json_index(context, step)) return false;
    read.push_back(std::move(step));
    path = std::move(read);
    return rule.keep(true);
}

} // namespace

bool parse_json_index(parse_context & context, json_path_step & step)
{
    if (std::string key; parse_quoted_string(context, key)) {
        step = std::move(key);
        return true;
    }
    if (std::int32_t position = 0; parse_json_integer(context, position)) {
        step = position;
        return true;
    }
    return false;
}

// Read in place: the name fails softly before it changes anything, and what
// follows it either succeeds or ends the parse.
bool parse_json_identifier(parse_context & context, identifier & value)
{
    if (!parse_qualified_identifier(context, value)) return false;
    if (context.raw_text("::")) {
        static const std::string json = quoted_description("json");
        context.expect(context.raw_no_case("json"), json);
        context.expect(parse_json_path(context, value.json_path), unnamed_rule);
    }
    return true;
}

} // namespace yvo::query::grammar
