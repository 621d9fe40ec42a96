#include "language/grammar/identifiers.hpp"

#include <array>

namespace yvo::query::grammar {

namespace {

constexpr bool starts_name(char c) noexcept
{
    return is_alpha(c) || c == '_' || c == '$';
}
constexpr bool continues_name(char c) noexcept
{
    return starts_name(c) || is_digit(c);
}

// continues_name of every byte.
constexpr std::array<bool, 256> name_character_table = [] {
    std::array<bool, 256> flags{};
    for (int c = 0; c < 256; ++c)
        flags[static_cast<std::size_t>(c)] = continues_name(static_cast<char>(c));
    return flags;
}();

// The printed descriptions of the elements after an opening quote.
constexpr std::string_view any_char = "<char>";
constexpr std::string_view quoted_content = "<plus>";
const std::string & closing_double_quote()
{
    static const std::string text = quoted_description("\"");
    return text;
}
const std::string & closing_single_quote()
{
    static const std::string text = quoted_description("'");
    return text;
}

// Reads the quoted text after its opening quote up to (not past) the closing
// one: a backslash takes the next character, whatever it is.
void read_quoted_content(parse_context & context, char quote, std::string & text)
{
    while (!context.at_end() && context.peek() != quote) {
        if (context.peek() == '\\') {
            ++context.pos;
            context.expect(!context.at_end(), any_char);
        }
        text += *context.pos++;
    }
}

} // namespace

void fold_dollar_identifier(std::string & text) noexcept
{
    if (text.empty() || text.front() != '$') return;
    for (char & c : text)
        c = to_lower(c);
}

bool parse_unquoted_identifier_string(parse_context & context, std::string & text)
{
    if (context.at_end() || !starts_name(context.peek())) return false;
    // Scanned through a local end and a table: every name of a statement
    // passes here.
    const char * const start = context.pos;
    const char * end = start + 1;
    while (end != context.last && name_character_table[static_cast<unsigned char>(*end)])
        ++end;
    context.pos = end;
    text.assign(start, end);
    if (*start == '$') fold_dollar_identifier(text);
    return true;
}

bool parse_quoted_identifier_string(parse_context & context, std::string & text)
{
    if (!context.raw_character('"')) return false;
    std::string content;
    context.expect(!context.at_end() && context.peek() != '"', quoted_content);
    read_quoted_content(context, '"', content);
    context.expect(context.raw_character('"'), closing_double_quote());
    text = std::move(content);
    return true;
}

bool parse_identifier_string(parse_context & context, std::string & text)
{
    return parse_unquoted_identifier_string(context, text) || parse_quoted_identifier_string(context, text);
}

bool parse_quoted_string(parse_context & context, std::string & text)
{
    if (!context.raw_character('\'')) return false;
    std::string content;
    read_quoted_content(context, '\'', content);
    context.expect(context.raw_character('\''), closing_single_quote());
    text = std::move(content);
    return true;
}

namespace {

// Makes `value` the unqualified column whose name was just read into
// `value.name`, as `identifier{name}` would: the record is filled where it
// stands instead of being built beside it and moved over.
void make_unqualified(identifier & value) noexcept
{
    value.qualifier_id = {};
    value.qualifier.clear();
    value.json_path.clear();
}

} // namespace

// The name is read into its place: a failed read leaves the string as it was,
// so a soft failure leaves `value` untouched.
bool parse_qualified_identifier(parse_context & context, identifier & value)
{
    if (!parse_identifier_string(context, value.name)) return false;
    make_unqualified(value);
    if (!context.raw_character('.')) return true;
    // A dot commits to a qualified name.
    std::swap(value.qualifier, value.name);
    context.expect(parse_identifier_string(context, value.name));
    value.qualifier_id = compute_alias_id(value.qualifier);
    return true;
}

bool parse_identifier(parse_context & context, identifier & value)
{
    if (!parse_identifier_string(context, value.name)) return false;
    make_unqualified(value);
    return true;
}

bool parse_unquoted_identifier(parse_context & context, identifier & value)
{
    if (!parse_unquoted_identifier_string(context, value.name)) return false;
    make_unqualified(value);
    return true;
}

bool parse_grantee_list(parse_context & context, std::vector<std::string> & names)
{
    backtrack rule{context};
    std::vector<std::string> read;
    std::string name;
    context.skip();
    if (!parse_identifier_string(context, name)) return false;
    read.push_back(std::move(name));
    for (;;) {
        const char * before_comma = context.pos;
        if (!context.character(',')) {
            context.pos = before_comma;
            break;
        }
        context.skip();
        if (!parse_identifier_string(context, name)) {
            context.pos = before_comma;
            break;
        }
        read.push_back(std::move(name));
    }
    names = std::move(read);
    return rule.keep(true);
}

} // namespace yvo::query::grammar
