#include "language/parse/user_secrets.hpp"

#include "language/grammar/parse_context.hpp"
#include "util/utf8.hpp"

#include <vector>

namespace yvo::query {

namespace {

// Skips blanks and comments (a block comment to its end or to the end of
// the text, a line comment to the end of its line): words written apart by
// a comment are read as words apart. Every Unicode space is a blank here:
// the grammar takes only the ASCII ones for blanks and refuses words set
// apart by another (a no-break space, an ideographic space), and the
// refusal quotes the text.
void skip_blanks_and_comments(grammar::parse_context & context)
{
    for (;;) {
        if (const std::size_t space = util::unicode_space_length({context.pos, context.left()}); space != 0) {
            context.pos += space;
        } else if (context.raw_text("/*")) {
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

// Two readings of where a text's quoted texts are. The grammar knows no
// comments: a quote inside "/* ... */" or after "--" opens a quoted text
// for it. A reader takes such a comment for a comment, quotes and all. A
// quote in a comment hides from the one reading what the other sees (the
// user words, the name and the path), so that both are applied.
enum class comment_reading : bool
{
    none,
    skipped,
};

// Where a walk ended: the quote left open (0: none), and where the first
// quote of each kind stood.
struct quote_walk
{
    char left_open = 0;
    std::size_t first_single = std::string_view::npos;
    std::size_t first_double = std::string_view::npos;

    // The first quote of the kind left open: from there on the pairing
    // cannot say which bytes are quoted.
    std::size_t unpaired_from(std::size_t size) const noexcept
    {
        if (left_open == 0) return size;
        return left_open == '\'' ? first_single : first_double;
    }
};

// Walks the text as the grammar reads its quoted texts: a single-quoted
// string or a double-quoted name, each closed by its own quote, a backslash
// taking the next byte as it is. An apostrophe inside a double-quoted name
// (or a double quote inside a string) opens nothing. With comments
// skipped, a comment outside quotes (a block comment to its end or to the
// end of the text, a line comment to the end of its line) opens nothing
// either. `outside(i)` is called for each byte outside quotes and comments
// (a true answer ends the walk), `inside(i)` for each byte of a quoted text
// (an escaped byte and its backslash included, the quotes left out),
// `commented(i)` for each byte of a comment between its marks.
template <typename Outside, typename Inside, typename Commented>
quote_walk walk_quoted_texts(std::string_view text, comment_reading comments, Outside && outside,
                             Inside && inside, Commented && commented)
{
    quote_walk walked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (walked.left_open == 0) {
            if (comments == comment_reading::skipped && text.substr(i, 2) == "/*") {
                const std::size_t end = text.find("*/", i + 2);
                const std::size_t stop = end == std::string_view::npos ? text.size() : end;
                for (std::size_t at = i + 2; at < stop; ++at)
                    commented(at);
                i = end == std::string_view::npos ? text.size() : end + 1;
                continue;
            }
            if (comments == comment_reading::skipped && text.substr(i, 2) == "--") {
                std::size_t at = i + 2;
                for (; at < text.size() && text[at] != '\n'; ++at)
                    commented(at);
                i = at - 1;
                continue;
            }
            if (c == '\'' || c == '"') {
                walked.left_open = c;
                std::size_t & first = c == '\'' ? walked.first_single : walked.first_double;
                if (first == std::string_view::npos) first = i;
            } else if (outside(i)) {
                walked.left_open = 0;
                return walked;
            }
            continue;
        }
        if (c == walked.left_open) {
            walked.left_open = 0;
            continue;
        }
        inside(i);
        if (c == '\\' && i + 1 < text.size()) inside(++i);
    }
    return walked;
}

constexpr auto no_byte = [](std::size_t) {};

constexpr comment_reading both_readings[] = {comment_reading::none, comment_reading::skipped};

// Whether the words stand anywhere, in quotes or not.
bool user_words_anywhere(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (starts_user_statement_at(text, i)) return true;
    return false;
}

// A text whose quotes do not pair up (one is left open at the end) may hold
// a user statement that the pairing hid inside a "quoted" stretch.
bool unpaired_quotes_hide_user_words(std::string_view text, comment_reading comments)
{
    const quote_walk walked = walk_quoted_texts(
        text, comments, [](std::size_t) { return false; }, no_byte, no_byte);
    return walked.left_open != 0 && user_words_anywhere(text);
}

bool user_statement_outside_quotes(std::string_view text, comment_reading comments)
{
    bool found = false;
    walk_quoted_texts(
        text, comments, [&](std::size_t i) { return found = starts_user_statement_at(text, i); }, no_byte,
        no_byte);
    return found;
}

bool keeps_line(char c) noexcept
{
    return c == '\n' || c == '\r';
}

// Where the path of a USER_SECURITY_FILE written without quotes ends: at a
// blank, a quote or a line break, or at a semicolon that ends the text or
// stands before a blank, which ends the statement. A semicolon inside the
// path is the path's.
bool ends_unquoted_path(std::string_view text, std::size_t at) noexcept
{
    const char c = text[at];
    if (c == '\'' || c == '"' || grammar::is_blank(c) || keeps_line(c)) return true;
    return c == ';' && (at + 1 == text.size() || grammar::is_blank(text[at + 1]) || keeps_line(text[at + 1]));
}

// Stars the path of a USER_SECURITY_FILE written without quotes, which
// starts at `i` (after the word).
void star_unquoted_path(std::string_view text, std::string & masked, std::size_t i)
{
    grammar::parse_context context{text.substr(i), nullptr};
    skip_blanks_and_comments(context);
    if (context.raw_character('=')) skip_blanks_and_comments(context);
    for (auto at = static_cast<std::size_t>(context.pos - context.first) + i;
         at < text.size() && !ends_unquoted_path(text, at); ++at)
        masked[at] = '*';
}

// Stars into `masked` what one reading takes for quoted texts, comments and
// unquoted paths, and everything after a quote it cannot pair.
void star_as_read(std::string_view text, comment_reading comments, std::string & masked)
{
    static constexpr std::string_view file_word = "USER_SECURITY_FILE";
    const std::size_t unpaired = walk_quoted_texts(
                                     text, comments, [](std::size_t) { return false; }, no_byte, no_byte)
                                     .unpaired_from(text.size());
    const auto star = [&](std::size_t i) {
        if (i < unpaired && !keeps_line(text[i])) masked[i] = '*';
    };
    std::vector<std::size_t> file_words;
    walk_quoted_texts(
        text, comments,
        [&](std::size_t i) {
            if (i >= unpaired) return true;
            grammar::parse_context context{text.substr(i), nullptr};
            if (starts_word_at(text, i) && context.raw_whole_word(file_word))
                file_words.push_back(i + file_word.size());
            return false;
        },
        star, star);
    for (const std::size_t after : file_words)
        star_unquoted_path(text, masked, after);
    // From there on the pairing cannot say which bytes are the secrets:
    // everything is starred but the quotes, blanks and line breaks, which
    // keep the statement's shape.
    for (std::size_t i = unpaired + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\'' && c != '"' && c != ' ' && c != '\t' && !keeps_line(c)) masked[i] = '*';
    }
}

} // namespace

bool names_user_secrets(std::string_view text)
{
    for (const comment_reading comments : both_readings)
        if (user_statement_outside_quotes(text, comments) || unpaired_quotes_hide_user_words(text, comments))
            return true;
    return false;
}

std::string star_quoted_texts(std::string_view text)
{
    std::string masked{text};
    for (const comment_reading comments : both_readings)
        star_as_read(text, comments, masked);
    return masked;
}

} // namespace yvo::query
