#include "language/parse/slip_hints.hpp"

#include "language/grammar/time_keywords.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

namespace yvo::query {

namespace {

bool is_word_char(char c) noexcept
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool is_digit(char c) noexcept
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_letter(char c) noexcept
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string_view skip_blanks(std::string_view text) noexcept
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    return text;
}

std::string_view trim_blanks_back(std::string_view text) noexcept
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

bool starts_with_word(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return text.size() == word.size() || !is_word_char(text[word.size()]);
}

bool ends_with_word(std::string_view text, std::string_view word) noexcept
{
    if (text.size() < word.size()) return false;
    const std::string_view tail = text.substr(text.size() - word.size());
    const std::size_t before = text.size() - word.size();
    return starts_with_word(tail, word) && (before == 0 || !is_word_char(text[before - 1]));
}

// The comparison operator that `text` begins with, longest first; empty
// when there is none.
std::string_view comparison_at(std::string_view text) noexcept
{
    static constexpr std::array<std::string_view, 7> operators{">=", "<=", "!=", "<>", "=", "<", ">"};
    for (const std::string_view op : operators)
        if (text.starts_with(op)) return op;
    return {};
}

// Words that go on with a statement after a condition: the parser may take
// one of them for a missing operand.
constexpr std::array<std::string_view, 8> continuation_words{"AND",    "OR",     "GROUP",  "ORDER",
                                                             "LIMIT",  "HAVING", "OFFSET", "FILL"};

// What may follow a comparison operator that has no right operand: the end,
// a closing sign, or a word that goes on with the statement.
bool ends_an_operand(std::string_view rest) noexcept
{
    rest = skip_blanks(rest);
    if (rest.empty() || rest.front() == ';' || rest.front() == ')' || rest.front() == ',') return true;
    for (const std::string_view word : continuation_words)
        if (starts_with_word(rest, word)) return true;
    return false;
}

bool is_duration_unit(std::string_view letters)
{
    std::string_view ignored;
    timespec time_unit{};
    date_unit calendar_unit{};
    grammar::parse_context time_word{letters, &ignored};
    grammar::parse_context date_word{letters, &ignored};
    return (predefined_time_duration().match_whole_word(time_word, time_unit) && time_word.left() == 0) ||
           (predefined_date_duration().match_whole_word(date_word, calendar_unit) && date_word.left() == 0);
}

constexpr std::string_view accepted_units =
    "y, year, years, mon, month, months, w, week, weeks, d, day, days, h, hour, min, minute, s, second, ms, "
    "millisecond, us, microsecond, ns, nanosecond";

// A quoted text holds no durations and no operators: at a quote, `i` moves
// to its closing quote. False when the quote is never closed (nothing after
// it counts).
bool skip_quoted(std::string_view text, std::size_t & i) noexcept
{
    if (text[i] != '\'') return true;
    const std::size_t close = text.find('\'', i + 1);
    if (close == std::string_view::npos) return false;
    i = close;
    return true;
}

// The first count glued to letters that are not a unit, from `from` on
// ("+3m", "5x"): a word of its own that begins with digits (a sign may
// stand before them) and ends with letters.
std::string unknown_unit_hint(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (!is_digit(text[i]) || (i > 0 && (is_word_char(text[i - 1]) || text[i - 1] == '.'))) continue;
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        const std::size_t letters = end;
        while (end < text.size() && is_letter(text[end])) ++end;
        if (end == letters || (end < text.size() && (is_word_char(text[end]) || text[end] == '-' || text[end] == ':'))) {
            i = end;
            continue;
        }
        const std::string_view unit = text.substr(letters, end - letters);
        if (is_duration_unit(unit)) {
            i = end;
            continue;
        }
        return fmt::format("'{}' is not a duration: '{}' is not a unit. A duration is a count and one of these units "
                           "written together: {} (for example 3min).",
                           text.substr(i, end - i), unit, accepted_units);
    }
    return {};
}

// The comparison operator that `text` ends with, longest first.
std::string_view trailing_comparison(std::string_view text) noexcept
{
    for (std::size_t length = 2; length > 0; --length)
        if (text.size() >= length && comparison_at(text.substr(text.size() - length)).size() == length)
            return text.substr(text.size() - length);
    return {};
}

// The first comparison operator from `from` on, outside quoted texts, that
// nothing usable as its right operand follows.
std::string_view comparison_without_right_operand(std::string_view text, std::size_t from) noexcept
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        const std::string_view op = comparison_at(text.substr(i));
        if (op.empty()) continue;
        if (ends_an_operand(text.substr(i + op.size()))) return text.substr(i, op.size());
        i += op.size() - 1;
    }
    return {};
}

} // namespace

std::string slip_hint(std::string_view text, std::size_t where, std::string_view expected)
{
    if (where > text.size()) return {};
    // A failed word reports the place before the blanks it skipped.
    const std::string_view at = skip_blanks(text.substr(where));
    const std::string_view before = trim_blanks_back(text.substr(0, where));

    // The parser stops at or before the operator, or after it: where the
    // operand should begin, or after a word (AND, GROUP) it took for it.
    std::string_view op = comparison_without_right_operand(text, where);
    if (op.empty()) {
        std::string_view left = before;
        bool swallowed = false;
        for (const std::string_view word : continuation_words)
            if (!swallowed && ends_with_word(left, word)) {
                left = trim_blanks_back(left.substr(0, left.size() - word.size()));
                swallowed = true;
            }
        if (swallowed || ends_an_operand(at)) op = trailing_comparison(left);
    }
    if (!op.empty()) return fmt::format("'{}' has no value on its right: a comparison needs one on each side.", op);

    if (before.ends_with('=') && ends_with_word(trim_blanks_back(before.substr(0, before.size() - 1)), "URIS"))
        return "uris takes a list of quoted paths, also for one file: uris = ['path'].";

    if (std::string hint = unknown_unit_hint(text, where); !hint.empty()) return hint;

    if (expected.find("duration") != std::string_view::npos && !at.empty() && is_digit(at.front())) {
        std::size_t end = 0;
        while (end < at.size() && is_digit(at[end])) ++end;
        if (end == at.size() || !is_word_char(at[end]))
            return fmt::format("'{}' has no unit: a bucket or duration is a count and a unit written together, "
                               "such as {}min, {}h or {}d.",
                               at.substr(0, end), at.substr(0, end), at.substr(0, end), at.substr(0, end));
    }
    return {};
}

} // namespace yvo::query
