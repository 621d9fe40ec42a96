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

} // namespace

bool names_user_secrets(std::string_view text)
{
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '\'')
                quoted = false;
            continue;
        }
        if (c == '\'') {
            quoted = true;
            continue;
        }
        const bool starts_word = grammar::is_word_char(c) && (i == 0 || !grammar::is_word_char(text[i - 1]));
        if (starts_word && starts_user_statement(text.substr(i))) return true;
    }
    return false;
}

std::string star_quoted_texts(std::string_view text)
{
    std::string masked{text};
    bool quoted = false;
    for (std::size_t i = 0; i < masked.size(); ++i) {
        char & c = masked[i];
        if (!quoted) {
            quoted = c == '\'';
            continue;
        }
        if (c == '\'') {
            quoted = false;
            continue;
        }
        const bool escape = c == '\\' && i + 1 < masked.size();
        if (c != '\n' && c != '\r') c = '*';
        if (escape && masked[i + 1] != '\n' && masked[i + 1] != '\r') masked[++i] = '*';
    }
    return masked;
}

} // namespace yvo::query
