#pragma once

// Reading a statement's text around the place its parse failed, for the
// hint lines: words, blanks and quoted texts, byte by byte. Every function
// stays inside the text it is given.

#include "time/ascii_digit.hpp"
#include <cctype>
#include <cstddef>
#include <string_view>

namespace yvo::query::hint_text {

inline bool is_word_char(char c) noexcept
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

using util::is_digit;

inline bool is_letter(char c) noexcept
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

inline bool is_blank(char c) noexcept
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

inline std::string_view skip_blanks(std::string_view text) noexcept
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

inline std::string_view trim_blanks_back(std::string_view text) noexcept
{
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// `word` is upper case; the text's may be any case.
inline bool starts_with_word(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return text.size() == word.size() || !is_word_char(text[word.size()]);
}

inline bool ends_with_word(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size()) return false;
    const std::string_view tail = text.substr(text.size() - word.size());
    const std::size_t before = text.size() - word.size();
    return starts_with_word(tail, word) && (before == 0 || !is_word_char(text[before - 1]));
}

// A quoted text holds no durations and no operators: at a quote, `i` moves
// to its closing quote, past the characters a backslash takes as they are.
// False when the quote is never closed (nothing after it counts).
inline bool skip_quoted(std::string_view text, std::size_t & i) noexcept
{
    if (text[i] != '\'') return true;
    for (std::size_t at = i + 1; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
            continue;
        }
        if (text[at] == '\'') {
            i = at;
            return true;
        }
    }
    return false;
}

// A name as the statement writes it: word characters, `$` and `.`.
inline std::string_view word_at(std::string_view text) noexcept
{
    std::size_t end = 0;
    while (end < text.size() && (is_word_char(text[end]) || text[end] == '$' || text[end] == '.'))
        ++end;
    return text.substr(0, end);
}

inline std::string_view last_word(std::string_view text) noexcept
{
    std::size_t begin = text.size();
    while (begin > 0 && is_word_char(text[begin - 1]))
        --begin;
    return text.substr(begin);
}

// The word after the one `text` begins with, blanks skipped.
inline std::string_view next_word(std::string_view text) noexcept
{
    return word_at(skip_blanks(text.substr(word_at(text).size())));
}

} // namespace yvo::query::hint_text
