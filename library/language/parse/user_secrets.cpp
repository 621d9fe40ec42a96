#include "language/parse/user_secrets.hpp"

#include "language/grammar/parse_context.hpp"

namespace yvo::query {

namespace {

// Whether the words at the start of `rest` are CREATE USER or ALTER USER.
bool starts_user_statement(std::string_view rest)
{
    grammar::parse_context context{rest, nullptr};
    return (context.whole_word("CREATE") || context.whole_word("ALTER")) && context.no_case("USER");
}

bool starts_user_statement_at(std::string_view text, std::size_t i)
{
    const bool starts_word =
        grammar::is_word_char(text[i]) && (i == 0 || !grammar::is_word_char(text[i - 1]));
    return starts_word && starts_user_statement(text.substr(i));
}

// Walks the text as the grammar reads its quoted texts: a single-quoted
// string or a double-quoted name, each closed by its own quote, a backslash
// taking the next byte as it is. An apostrophe inside a double-quoted name
// (or a double quote inside a string) opens nothing. `outside(i)` is called
// for each byte outside quotes, `inside(i)` for each byte of a quoted text
// (an escaped byte and its backslash included, the quotes left out). True
// when the text ends inside a quoted text.
template <typename Outside, typename Inside>
bool walk_quoted_texts(std::string_view text, Outside && outside, Inside && inside)
{
    char open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open == 0) {
            if (c == '\'' || c == '"')
                open = c;
            else if (outside(i))
                return false;
            continue;
        }
        if (c == open) {
            open = 0;
            continue;
        }
        inside(i);
        if (c == '\\' && i + 1 < text.size()) inside(++i);
    }
    return open != 0;
}

// Whether the words stand anywhere, in quotes or not.
bool user_words_anywhere(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (starts_user_statement_at(text, i)) return true;
    return false;
}

// A text whose quotes do not pair up (one is left open at the end) may hold
// a user statement that the pairing hid inside a "quoted" stretch.
bool unpaired_quotes_hide_user_words(std::string_view text)
{
    const bool left_open = walk_quoted_texts(
        text, [](std::size_t) { return false; }, [](std::size_t) {});
    return left_open && user_words_anywhere(text);
}

bool user_statement_outside_quotes(std::string_view text)
{
    bool found = false;
    walk_quoted_texts(
        text, [&](std::size_t i) { return found = starts_user_statement_at(text, i); }, [](std::size_t) {});
    return found;
}

bool keeps_line(char c) noexcept
{
    return c == '\n' || c == '\r';
}

} // namespace

bool names_user_secrets(std::string_view text)
{
    return user_statement_outside_quotes(text) || unpaired_quotes_hide_user_words(text);
}

std::string star_quoted_texts(std::string_view text)
{
    std::string masked{text};
    if (!user_statement_outside_quotes(text) && unpaired_quotes_hide_user_words(text)) {
        // The pairing cannot say which bytes are the secrets: everything
        // after the first quote is starred but the quotes, blanks and line
        // breaks, which keep the statement's shape.
        const std::size_t first = masked.find_first_of("'\"");
        for (std::size_t i = first + 1; i < masked.size(); ++i) {
            char & c = masked[i];
            if (c != '\'' && c != '"' && c != ' ' && c != '\t' && !keeps_line(c)) c = '*';
        }
        return masked;
    }
    walk_quoted_texts(
        text, [](std::size_t) { return false; },
        [&](std::size_t i) {
            if (!keeps_line(masked[i])) masked[i] = '*';
        });
    return masked;
}

} // namespace yvo::query
