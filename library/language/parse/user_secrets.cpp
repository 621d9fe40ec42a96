#include "language/parse/user_secrets.hpp"

#include "language/grammar/parse_context.hpp"

#include <vector>

namespace yvo::query {

namespace {

// Skips blanks and comments (a block comment to its end or to the end of
// the text, a line comment to the end of its line): words written apart by
// a comment are read as words apart.
void skip_blanks_and_comments(grammar::parse_context & context)
{
    for (;;) {
        context.skip();
        if (context.raw_text("/*")) {
            const std::string_view rest{context.pos, context.left()};
            const std::size_t end = rest.find("*/");
            context.pos = end == std::string_view::npos ? context.last : context.pos + end + 2;
        } else if (context.raw_text("--")) {
            while (!context.at_end() && *context.pos != '\n')
                ++context.pos;
        } else {
            return;
        }
    }
}

// Whether the words at the start of `rest` are CREATE USER or ALTER USER.
bool starts_user_statement(std::string_view rest)
{
    grammar::parse_context context{rest, nullptr};
    if (!context.raw_whole_word("CREATE") && !context.raw_whole_word("ALTER")) return false;
    skip_blanks_and_comments(context);
    return context.raw_no_case("USER");
}

bool starts_word_at(std::string_view text, std::size_t i) noexcept
{
    return grammar::is_word_char(text[i]) && (i == 0 || !grammar::is_word_char(text[i - 1]));
}

bool starts_user_statement_at(std::string_view text, std::size_t i)
{
    return starts_word_at(text, i) && starts_user_statement(text.substr(i));
}

// Walks the text as the grammar reads its quoted texts: a single-quoted
// string or a double-quoted name, each closed by its own quote, a backslash
// taking the next byte as it is. An apostrophe inside a double-quoted name
// (or a double quote inside a string) opens nothing. `outside(i)` is called
// for each byte outside quotes, `inside(i)` for each byte of a quoted text
// (an escaped byte and its backslash included, the quotes left out). True
// when the text ends inside a quoted text: the quote left open, else 0.
template <typename Outside, typename Inside>
char walk_quoted_texts(std::string_view text, Outside && outside, Inside && inside)
{
    char open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open == 0) {
            if (c == '\'' || c == '"')
                open = c;
            else if (outside(i))
                return 0;
            continue;
        }
        if (c == open) {
            open = 0;
            continue;
        }
        inside(i);
        if (c == '\\' && i + 1 < text.size()) inside(++i);
    }
    return open;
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
    const char left_open = walk_quoted_texts(
        text, [](std::size_t) { return false; }, [](std::size_t) {});
    return left_open != 0 && user_words_anywhere(text);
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

// Stars the path of a USER_SECURITY_FILE written without quotes, which
// starts at `i` (after the word): the bytes up to a blank or a semicolon.
void star_unquoted_path(std::string & masked, std::size_t i)
{
    grammar::parse_context context{std::string_view{masked}.substr(i), nullptr};
    skip_blanks_and_comments(context);
    if (context.raw_character('=')) skip_blanks_and_comments(context);
    for (auto at = static_cast<std::size_t>(context.pos - context.first) + i; at < masked.size(); ++at) {
        const char c = masked[at];
        if (c == '\'' || c == '"' || c == ';' || grammar::is_blank(c)) return;
        masked[at] = '*';
    }
}

} // namespace

bool names_user_secrets(std::string_view text)
{
    return user_statement_outside_quotes(text) || unpaired_quotes_hide_user_words(text);
}

std::string star_quoted_texts(std::string_view text)
{
    static constexpr std::string_view file_word = "USER_SECURITY_FILE";
    std::string masked{text};
    std::vector<std::size_t> file_words;
    const char left_open = walk_quoted_texts(
        text,
        [&](std::size_t i) {
            grammar::parse_context context{text.substr(i), nullptr};
            if (starts_word_at(text, i) && context.raw_whole_word(file_word))
                file_words.push_back(i + file_word.size());
            return false;
        },
        [&](std::size_t i) {
            if (!keeps_line(masked[i])) masked[i] = '*';
        });
    for (const std::size_t after : file_words)
        star_unquoted_path(masked, after);
    if (left_open != 0) {
        // The pairing cannot say which bytes are the secrets from the first
        // quote of the kind that does not pair up: everything after it is
        // starred but the quotes, blanks and line breaks, which keep the
        // statement's shape.
        for (std::size_t i = masked.find(left_open) + 1; i < masked.size(); ++i) {
            char & c = masked[i];
            if (c != '\'' && c != '"' && c != ' ' && c != '\t' && !keeps_line(c)) c = '*';
        }
    }
    return masked;
}

} // namespace yvo::query
