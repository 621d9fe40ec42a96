#include "language/parse/slip_hints.hpp"

#include "language/grammar/time_keywords.hpp"
#include "language/grammar/time_ranges.hpp"
#include "language/grammar/timespec_literal.hpp"
#include "language/parse/absolute_value_hint.hpp"
#include "language/parse/aggregation_type.hpp"
#include "language/parse/habit_hints.hpp"
#include "language/parse/having_takes.hpp"
#include "language/parse/hint_text.hpp"
#include "language/parse/quantile_hint.hpp"
#include "language/parse/zone_offset_words.hpp"
#include "language/parse/zoned_bucket_hint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace yvo::query {

// The file's helpers read the text with the shared ones unqualified.
namespace hint_text {
namespace {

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
constexpr std::array<std::string_view, 8> continuation_words{"AND",   "OR",     "GROUP",  "ORDER",
                                                             "LIMIT", "HAVING", "OFFSET", "FILL"};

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

// The first count glued to letters that are not a unit, from `from` on
// ("+3m", "5x"): a word of its own that begins with digits (a sign may
// stand before them) and ends with letters.
std::string unknown_unit_hint(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (!is_digit(text[i]) || (i > 0 && (is_word_char(text[i - 1]) || text[i - 1] == '.'))) continue;
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end]))
            ++end;
        const std::size_t letters = end;
        while (end < text.size() && is_letter(text[end]))
            ++end;
        if (end == letters ||
            (end < text.size() && (is_word_char(text[end]) || text[end] == '-' || text[end] == ':'))) {
            i = end;
            continue;
        }
        const std::string_view unit = text.substr(letters, end - letters);
        if (is_duration_unit(unit)) {
            i = end;
            continue;
        }
        return fmt::format(
            "'{}' is not a duration: '{}' is not a unit. A duration is a count and one of these units "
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

// 1-based, counted in bytes from the start of the line, as the caret counts.
std::size_t column_of(std::string_view text, std::size_t at) noexcept
{
    const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
    return line_start == std::string_view::npos || at == 0 ? at + 1 : at - line_start;
}

// The token at the start of `text`: a word, a number with its unit or time
// form, a sign and what it is glued to, or else one character.
std::string_view token_at(std::string_view text) noexcept
{
    if (text.empty()) return {};
    std::size_t end = 0;
    if (text[0] == '+' || text[0] == '-') ++end;
    while (end < text.size() && (is_word_char(text[end]) || text[end] == ':' || text[end] == '.' ||
                                 (text[end] == '-' && end > 0 && is_digit(text[end - 1]))))
        ++end;
    return text.substr(0, std::max<std::size_t>(end, 1));
}

// "in RANGE(...)"'s hint, at the token the range failed at: the report
// points at the start of the group.
std::string range_hint(std::string_view text, std::size_t range_at)
{
    const std::string_view group = text.substr(range_at);
    const auto stop = grammar::time_range_stop(group);
    if (!stop) return {};
    const std::size_t at = range_at + stop->at;
    const std::string_view token = token_at(text.substr(at));
    const std::string place = fmt::format("column {}", column_of(text, at));
    const bool closes = token.empty() || token == ")" || token == ",";
    // +hh:mm anywhere, and +hh or +hhmm glued to the begin's time.
    const bool signed_digits = token.size() > 1 && (token[0] == '+' || token[0] == '-') && is_digit(token[1]);
    const bool glued_hours = signed_digits && stop->wanted == grammar::range_part::comma && at > 0 &&
                             is_digit(text[at - 1]) && (token.size() == 3 || token.size() == 5) &&
                             std::all_of(token.begin() + 1, token.end(), [](char c) { return is_digit(c); });
    const bool zone = signed_digits && (token.find(':') != std::string_view::npos || glued_hours);
    if (zone)
        return fmt::format(
            "'{}' at {} is a zone offset: time stamps are UTC and take none; write the UTC time, "
            "ending with Z or nothing (2024-01-01T10:00:00Z), or convert in an expression with "
            "AT TIME ZONE 'zone'.",
            token, place);
    switch (stop->wanted) {
    case grammar::range_part::open:
        return {};
    case grammar::range_part::begin:
        if (closes)
            return fmt::format("The range has no begin at {}: RANGE(begin, end) starts with a time.", place);
        return fmt::format("'{}' at {} is not a time: a range begins with a time such as 2024-01-01 or "
                           "2024-01-01T10:00:00.",
                           token, place);
    case grammar::range_part::comma:
        // The text may end right after the begin: there is no token to read.
        if (at >= text.size())
            return fmt::format("The range ends after its begin at {}: a comma and the end come next, as in "
                               "RANGE(2024-01-01, +1d).",
                               place);
        // Glued to what was read, the token shows that the begin is no time
        // at all (2023-02-29 reads as the year 2023, then "-02-29").
        if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1])) && text[at] != ')') {
            const std::size_t open = range_at + group.find('(') + 1;
            const std::string_view begin = token_at(skip_blanks(text.substr(open)));
            const std::size_t begin_at = text.size() - skip_blanks(text.substr(open)).size();
            return fmt::format(
                "'{}' at column {} is not a time: a range begins with a time such as 2024-01-01 or "
                "2024-01-01T10:00:00, and a date must exist in the calendar.",
                begin, column_of(text, begin_at));
        }
        return fmt::format("'{}' at {} follows the range's begin: a comma and the end come next, as in "
                           "RANGE(2024-01-01, +1d).",
                           token, place);
    case grammar::range_part::end:
        if (closes)
            return fmt::format(
                "The range has no end at {}: after the comma comes a time or an offset from the "
                "begin with its sign, as in RANGE(2024-01-01, +1d).",
                place);
        if (is_digit(token[0]) && is_letter(token.back()))
            return fmt::format(
                "'{}' at {} has no sign: an offset from the begin is written +{} (or -{}); without a "
                "sign the end is a time.",
                token, place, token, token);
        return fmt::format(
            "'{}' at {} is not the range's end: after the comma comes a time or an offset from the "
            "begin with its sign, as in RANGE(2024-01-01, +1d).",
            token, place);
    case grammar::range_part::close:
        if (token.empty())
            return fmt::format("The range is not closed at {}: RANGE(begin, end) ends with ')'.", place);
        return fmt::format("'{}' at {} follows the range's end: RANGE(begin, end) closes there.", token,
                           place);
    }
    return {};
}

// A doubled quote inside a quoted text: SQL's way to write a quote, not
// this language's. The parser stops at the second quote.
std::string doubled_quote_hint(std::string_view text, std::size_t where)
{
    if (where == 0 || where >= text.size() || text[where] != '\'' || text[where - 1] != '\'') return {};
    return "'' does not write a quote inside a quoted text: a backslash takes the next character as it is, "
           "as in 'it\\'s'.";
}

// The first integer literal from `from` on, outside quoted texts, whose
// value a 64-bit integer cannot hold.
std::string integer_out_of_range_hint(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (!is_digit(text[i]) || (i > 0 && (is_word_char(text[i - 1]) || text[i - 1] == '.'))) continue;
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end]))
            ++end;
        const bool integer = end == text.size() || (!is_word_char(text[end]) && text[end] != '.' &&
                                                    text[end] != '-' && text[end] != ':');
        const bool negative = i > 0 && text[i - 1] == '-';
        std::uint64_t value = 0;
        const auto [stopped, failed] = std::from_chars(text.data() + i, text.data() + end, value);
        const std::uint64_t largest = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (integer && (failed == std::errc::result_out_of_range || value > largest))
            return fmt::format(
                "'{}{}' is out of range: an integer literal is a 64-bit integer, from "
                "-9223372036854775808 to 9223372036854775807; a larger number is a double, written "
                "with a decimal point ({}.0).",
                negative ? "-" : "", text.substr(i, end - i), text.substr(i, end - i));
        i = end;
    }
    return {};
}

// Optimal string alignment distance (an adjacent swap counts one), case
// folded; only short words are compared.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    std::vector<std::size_t> two_before(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        two_before.swap(before);
        before.swap(row);
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({before[j] + 1, row[j - 1] + 1, before[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 &&
                std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                    std::tolower(static_cast<unsigned char>(b[j - 2])) &&
                std::tolower(static_cast<unsigned char>(a[i - 2])) ==
                    std::tolower(static_cast<unsigned char>(b[j - 1])))
                row[j] = std::min(row[j], two_before[j - 2] + 1);
        }
    }
    return row[b.size()];
}

bool is_close(std::string_view word, std::string_view name)
{
    const std::size_t allowed = word.size() <= 5 ? 1 : 2;
    return word.size() > 2 && edit_distance(word, name) <= allowed;
}

std::string joined(const std::vector<std::string_view> & names)
{
    std::string out;
    for (const std::string_view name : names)
        out += (out.empty() ? "" : ", ") + std::string{name};
    return out;
}

// SQL words the language does not have, and what it writes instead.
struct missing_word
{
    std::string_view word;
    std::string_view instead;
};
constexpr std::array<missing_word, 9> missing_words{{
    {"DISTINCT",
     "distinct_count(x) counts the different values of x, and GROUP BY x gives one row per value"},
    {"CASE", "IF c THEN a ELSE b chooses between two values"},
    {"WHEN", "IF c THEN a ELSE b chooses between two values"},
    {"UNION", "a statement reads one table, or several tables whose columns it gathers by name: "
              "SELECT x FROM a, b"},
    {"JOIN", "tables are joined by time only, with ASOF JOIN"},
    {"ON",
     "ASOF JOIN takes no key: it pairs each row with the last row of the other table at or before its time"},
    {"USING",
     "ASOF JOIN takes no key: it pairs each row with the last row of the other table at or before its time"},
    {"AS", "only the items of a select list take AS"},
    {"FETCH", "LIMIT n [OFFSET m] keeps some rows"},
}};

// SQL functions the language does not have, and what it writes instead.
constexpr std::string_view null_stays_null = "a NULL stays NULL in an expression; IF c THEN a ELSE b takes "
                                             "ELSE where c compares a NULL, and WHERE x IS NOT "
                                             "NULL leaves the rows without x out";
constexpr std::string_view no_string_functions =
    "the language has no string functions besides || and the matches (LIKE, ~)";
constexpr std::string_view time_parts = "a time has no parts in an expression; after IN RANGE(...), WITH "
                                        "DATEPART(month, $timestamp) = 2 (also year, day, "
                                        "weekday) and WITH TIME IN RANGE(09:00, 17:00) keep rows by a part "
                                        "of their time, and GROUP BY 1h gives a row "
                                        "per hour";
// abs has a hint of its own (absolute_value_hint.hpp).
constexpr std::array<missing_word, 8> missing_functions{{
    {"coalesce", null_stays_null},
    {"ifnull", null_stays_null},
    {"length", no_string_functions},
    {"lower", no_string_functions},
    {"upper", no_string_functions},
    {"extract", time_parts},
    {"date_part", time_parts},
    {"date_trunc",
     "GROUP BY 1d puts the rows in buckets of a day (also 1h, 1w, 1month, 1y), and $timestamp in the "
     "select list gives each bucket's begin"},
}};

// The words that begin a clause of a SELECT, in the order the clauses come.
constexpr std::array<std::string_view, 13> select_clauses{
    "FROM",  "IN",     "PREWHERE", "WHERE", "RESTRICT", "GROUP", "INTERPOLATE",
    "PIVOT", "HAVING", "WINDOW",   "ORDER", "LIMIT",    "OFFSET"};
constexpr std::string_view clause_order = "SELECT items, FROM, IN RANGE(...), PREWHERE, WHERE, RESTRICT TO, "
                                          "GROUP BY, INTERPOLATE, PIVOT, HAVING, WINDOW, "
                                          "ORDER BY, LIMIT, OFFSET";

// The other words a statement is written with, for a misspelt one.
constexpr std::array<std::string_view, 22> statement_words{
    "SELECT", "INSERT", "INTO", "VALUES", "CREATE", "TABLE", "DELETE", "UPDATE",  "IMPORT", "COPY", "FILES",
    "FORMAT", "RANGE",  "BY",   "AND",    "NOT",    "ASOF",  "JOIN",   "BETWEEN", "LIKE",   "NULL", "FIND"};

std::optional<std::size_t> clause_rank(std::string_view text)
{
    for (std::size_t rank = 0; rank < select_clauses.size(); ++rank)
        if (starts_with_word(text, select_clauses[rank])) {
            // IN is the range clause only before RANGE; elsewhere it is a test.
            if (select_clauses[rank] == "IN" && !starts_with_word(skip_blanks(text.substr(2)), "RANGE"))
                return {};
            return rank;
        }
    return {};
}

// A clause written after one that comes later: the rank of the latest
// clause before `where` at the outer level, if it is later than `rank`.
std::optional<std::string_view> later_clause_before(std::string_view text, std::size_t where,
                                                    std::size_t rank)
{
    std::optional<std::string_view> later;
    int depth = 0;
    for (std::size_t i = 0; i < where && i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        if (depth != 0 || (i > 0 && is_word_char(text[i - 1])) || !is_letter(text[i])) continue;
        if (const auto found = clause_rank(text.substr(i)); found && *found > rank)
            later = select_clauses[*found];
    }
    return later;
}

std::string upper(std::string_view word)
{
    std::string out{word};
    for (char & c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Words of the grammar itself that a bracket may follow.
bool grammar_words_before_brackets(std::string_view name)
{
    static constexpr std::array<std::string_view, 22> words{
        "RANGE", "FILES", "FIND", "AS_TABLES", "DATEPART",  "INTERPOLATE", "OVER", "VALUES",
        "IN",    "IF",    "NOT",  "DATETIME",  "GEOHASH64", "TAGS",        "AND",  "OR",
        "FROM",  "WHERE", "BY",   "SELECT",    "PARTITION", "ORDERBOOK"};
    for (const std::string_view word : words)
        if (edit_distance(name, word) == 0) return true;
    return false;
}

// A call of a name that is no function of the language.
std::string unknown_function_hint(std::string_view name)
{
    for (const auto & [word, instead] : missing_functions)
        if (edit_distance(name, word) == 0)
            return fmt::format("'{}' is not a function of the language: {}.", name, instead);
    std::vector<std::string_view> close;
    for (const std::string_view known : function_names())
        if (is_close(name, known) || (name.size() > 2 && known.starts_with(name) && known != name))
            close.push_back(known);
    std::sort(close.begin(), close.end());
    close.erase(std::unique(close.begin(), close.end()), close.end());
    if (close.empty())
        return fmt::format("'{}' is not a function of the language (see the function table).", name);
    return fmt::format("'{}' is not a function of the language; close names: {}.", name, joined(close));
}

// The condition clause (WHERE, PREWHERE, HAVING) that byte `where` of a
// SELECT stands in, if any; the conditions' clauses all come after IN RANGE.
std::optional<std::string_view> condition_clause_at(std::string_view text, std::size_t where)
{
    const auto clause = later_clause_before(text, where, *clause_rank("IN RANGE"));
    if (clause && (*clause == "WHERE" || *clause == "PREWHERE" || *clause == "HAVING")) return clause;
    return {};
}

// abs( at byte `call` of `text`.
std::string abs_call_hint(std::string_view text, std::size_t call)
{
    const auto clause = condition_clause_at(text, call);
    const bool alone = clause && ends_with_word(trim_blanks_back(text.substr(0, call)), *clause);
    return absolute_value_hint(text.substr(call), clause.has_value(), alone);
}

// The mathematical functions: a select list takes them, a condition does not.
constexpr std::array<std::string_view, 12> row_functions{"POWER", "LOG", "SQRT",  "CBRT",  "LOG2", "LOG10",
                                                         "EXP",   "LN",  "ROUND", "FLOOR", "CEIL", "CEILING"};

bool names_a_row_function(std::string_view name)
{
    return std::any_of(row_functions.begin(), row_functions.end(), [&](std::string_view function) {
        return name.size() == function.size() && starts_with_word(name, function);
    });
}

// `call` begins with the function's name, then its bracket.
std::string row_function_hint(std::string_view name, std::string_view call)
{
    const std::string_view argument = word_at(skip_blanks(skip_blanks(call.substr(name.size())).substr(1)));
    const bool column = !argument.empty() && !is_digit(argument.front());
    return fmt::format("A condition takes no function call: {}(...) stands in the select list, and the "
                       "condition compares {} itself, as in {} > 5.",
                       name, column ? argument : "the column", column ? argument : "x");
}

// A call HAVING reads: an aggregation of one column, or a name that is no
// function (which the word hints answer).
bool having_takes_call(std::string_view name)
{
    if (!names_a_function(name)) return true;
    std::string lowered{name};
    for (char & c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto type = to_aggregation_type(lowered);
    return type && *type != aggregation_type::row_number;
}

// A condition that fails anywhere is reported at its begin: a call (abs, a
// mathematical function) or an IF further in it is the likely culprit. An
// IF's own condition, from IF to its THEN, is a condition as WHERE's is. One
// pass, following the clauses as later_clause_before does, so that a long
// text costs its length once.
std::string call_in_condition_hint(std::string_view text, std::size_t where)
{
    const std::size_t after_ranges = *clause_rank("IN RANGE");
    std::optional<std::string_view> clause;
    int depth = 0;
    // The bracket depths of the IFs whose condition the pass is in.
    std::vector<int> if_conditions;
    for (std::size_t begin = 0; begin < text.size(); ++begin) {
        if (!skip_quoted(text, begin)) break;
        if (text[begin] == '(') ++depth;
        if (text[begin] == ')') --depth;
        while (!if_conditions.empty() && if_conditions.back() > depth)
            if_conditions.pop_back();
        const char previous = begin > 0 ? text[begin - 1] : ' ';
        if (is_word_char(previous) || previous == '$' || previous == '.' || !is_letter(text[begin])) continue;
        const std::size_t start = begin;
        const std::string_view call = text.substr(start);
        const std::string_view name = word_at(call);
        begin += name.size() - 1;
        if (const auto rank = clause_rank(call); depth == 0 && rank && *rank > after_ranges)
            clause = select_clauses[*rank];
        const bool is_if = name.size() == 2 && starts_with_word(name, "IF");
        const bool in_if_condition = !if_conditions.empty();
        if (in_if_condition && name.size() == 4 && starts_with_word(name, "THEN") &&
            if_conditions.back() == depth)
            if_conditions.pop_back();
        const bool in_clause = clause && (*clause == "WHERE" || *clause == "PREWHERE" || *clause == "HAVING");
        const bool in_condition = in_clause || in_if_condition;
        if (is_if && !in_condition) if_conditions.push_back(depth);
        if (start < where || !in_condition) continue;
        const bool bracket = skip_blanks(call.substr(name.size())).starts_with('(');
        if (bracket && name.size() == 3 && starts_with_word(name, "ABS")) return abs_call_hint(text, start);
        // HAVING reads the aggregations of one column, and no other call.
        if (in_clause && *clause == "HAVING") {
            if (bracket && !having_takes_call(name))
                return fmt::format("'{}' does not stand in HAVING. {}", name, having_takes);
            continue;
        }
        if (bracket && names_a_row_function(name)) return row_function_hint(name, call);
        if (is_if)
            return "A condition takes no IF: IF c THEN a ELSE b stands in the select list, and a condition "
                   "joins "
                   "its tests with AND, OR and NOT.";
    }
    return {};
}

// A word where the grammar stopped: a SQL word the language lacks, a clause
// out of its place, a misspelt keyword, or a call of an unknown function.
std::string word_hint(std::string_view text, std::size_t where, std::string_view at, std::string_view before)
{
    // The word the grammar took as a column may be the culprit: SELECT
    // DISTINCT x stops at x.
    // COUNT(DISTINCT x) stops at the bracket, and an alias without AS
    // (FROM a x JOIN b) before the word after it.
    const std::string_view inside =
        at.starts_with('(') ? word_at(skip_blanks(at.substr(1))) : std::string_view{};
    const std::string_view after = next_word(at);
    for (const std::string_view candidate : {word_at(at), last_word(before), inside,
                                             starts_with_word(after, "JOIN") ? after : std::string_view{}})
        for (const auto & [word, instead] : missing_words)
            if (!candidate.empty() && edit_distance(candidate, word) == 0 &&
                (word != "AS" || candidate.data() == at.data()))
                return fmt::format("'{}' is not a keyword of the language: {}.", candidate, instead);

    // extract(hour FROM t) stops at its bracket, the name read as a column.
    if (at.starts_with('(') && edit_distance(last_word(before), "abs") == 0)
        return abs_call_hint(text, before.size() - 3);
    if (at.starts_with('('))
        for (const auto & [word, instead] : missing_functions)
            if (edit_distance(last_word(before), word) == 0)
                return fmt::format("'{}' is not a function of the language: {}.", last_word(before), instead);

    std::string_view call = at;
    while (!call.empty() &&
           (call.front() == ',' || std::isspace(static_cast<unsigned char>(call.front())) != 0))
        call.remove_prefix(1);
    const std::string_view name = word_at(call);
    if (name.empty()) return {};
    if (skip_blanks(call.substr(name.size())).starts_with('(')) {
        if (names_a_function(name) || grammar_words_before_brackets(name)) return {};
        if (edit_distance(name, "abs") == 0) return abs_call_hint(text, text.size() - call.size());
        return unknown_function_hint(name);
    }
    if (name.data() != at.data()) return {};

    if (const auto rank = clause_rank(at); rank && starts_with_word(skip_blanks(text), "SELECT"))
        if (const auto later = later_clause_before(text, where, *rank))
            return fmt::format("{} comes after {} here, but a SELECT's clauses come in this order: {}.",
                               upper(name), *later, clause_order);

    if (!std::all_of(name.begin(), name.end(), is_letter)) return {};
    std::vector<std::string_view> close;
    for (const std::string_view keyword : select_clauses)
        if (is_close(name, keyword) && edit_distance(name, keyword) != 0) close.push_back(keyword);
    for (const std::string_view keyword : statement_words)
        if (is_close(name, keyword) && edit_distance(name, keyword) != 0) close.push_back(keyword);
    if (close.empty()) return {};
    for (const std::string_view keyword : select_clauses)
        if (edit_distance(name, keyword) == 0) return {};
    return fmt::format("'{}' is not a keyword of the language; did you mean {}?", name, joined(close));
}

// A name glued to a '-' (CREATE TABLE site-a): the grammar stops at the
// sign, where a name of letters, digits and '_' ends. Such a name is written
// in double quotes.
std::string quoted_name_hint(std::string_view text, std::size_t where)
{
    if (where == 0 || where + 1 >= text.size() || text[where] != '-' || !is_word_char(text[where - 1]) ||
        !is_word_char(text[where + 1]))
        return {};
    const std::string_view head = last_word(text.substr(0, where));
    if (head.empty() || !is_letter(head.front())) return {};
    std::size_t end = where;
    while (end < text.size() && (is_word_char(text[end]) || text[end] == '-'))
        ++end;
    const std::size_t begin = where - head.size();
    if (begin > 0 && (text[begin - 1] == '$' || text[begin - 1] == '.' || text[begin - 1] == '"')) return {};
    const std::string_view name = text.substr(begin, end - begin);
    return fmt::format("'{}' holds a '-': a name with other characters than letters, digits and _ is written "
                       "in double quotes, as in \"{}\".",
                       name, name);
}

// A time written with a zone offset of hours and minutes
// (2024-06-02T06:00:00+03:00): the grammar reads the time plus 03 and stops
// at the ':' at `where`. The offset's words, with the UTC time to write.
std::string zone_offset_hint(std::string_view text, std::size_t where)
{
    if (where + 2 >= text.size() || text[where] != ':' || !is_digit(text[where + 1]) ||
        !is_digit(text[where + 2]) || (where + 3 < text.size() && is_word_char(text[where + 3])))
        return {};
    if (where < 4 || !is_digit(text[where - 1]) || !is_digit(text[where - 2])) return {};
    const std::size_t sign = where - 3;
    if ((text[sign] != '+' && text[sign] != '-') || !is_digit(text[sign - 1])) return {};
    const auto seconds = zone_offset_seconds((text[where - 2] - '0') * 10 + (text[where - 1] - '0'),
                                             (text[where + 1] - '0') * 10 + (text[where + 2] - '0'));
    if (!seconds) return {};
    // The time glued to the sign, read as the grammar reads a time.
    std::size_t first = sign;
    while (first > 0 && (is_digit(text[first - 1]) || text[first - 1] == '-' || text[first - 1] == ':' ||
                         text[first - 1] == '.' || text[first - 1] == 'T' || text[first - 1] == 't'))
        --first;
    for (; first + 4 <= sign; ++first) {
        if (!is_digit(text[first]) || (first > 0 && is_word_char(text[first - 1]))) continue;
        std::string_view ignored;
        grammar::parse_context time{text.substr(first, sign - first), &ignored};
        timespec local{};
        if (!grammar::parse_time_point(time, local) || time.left() != 0) continue;
        const std::string_view offset = text.substr(sign, where + 3 - sign);
        return fmt::format("Written after the time {}, {}", utc_time_text(local),
                           zone_offset_words(offset, local, text[sign] == '+' ? *seconds : -*seconds));
    }
    return {};
}

// The text of the bracket that opens at or after `text`'s start, up to its
// closing bracket; empty when it never closes.
std::string_view through_bracket(std::string_view text)
{
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) return {};
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) return text.substr(0, i + 1);
    }
    return {};
}

// FROM a, b IN RANGE(...) ASOF JOIN RANGE(...), or FROM a IN RANGE(...) LEFT
// ASOF JOIN b: the grammar has read IN RANGE as the statement's range and
// stops at the join, which belongs to FROM, right after its tables. The
// range the statement wrote names the slip.
std::string join_after_range_hint(std::string_view text, std::size_t where, std::string_view at)
{
    std::string_view join = at;
    bool sided = false;
    for (const std::string_view side : {"LEFT", "RIGHT", "FULL"})
        if (starts_with_word(join, side)) {
            join = skip_blanks(join.substr(side.size()));
            sided = true;
        }
    if (!starts_with_word(join, "ASOF")) return {};
    join = skip_blanks(join.substr(4));
    if (!starts_with_word(join, "JOIN")) return {};
    const bool steps = !sided && starts_with_word(skip_blanks(join.substr(4)), "RANGE");
    // The first IN RANGE at the outer level; the last clause there before
    // the join is a range too (WITH TIME IN RANGE may follow the first).
    const std::size_t ranges = *clause_rank("IN RANGE");
    std::optional<std::size_t> range;
    std::optional<std::size_t> last;
    int depth = 0;
    for (std::size_t i = 0; i < where && i < text.size(); ++i) {
        if (!skip_quoted(text, i)) return {};
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        if (depth != 0 || (i > 0 && is_word_char(text[i - 1])) || !is_letter(text[i])) continue;
        if (const auto rank = clause_rank(text.substr(i))) {
            last = rank;
            if (*rank == ranges && !range) range = i;
        }
    }
    if (!range || last != ranges) return {};
    const std::string_view written = through_bracket(text.substr(*range));
    if (written.empty()) return {};
    if (steps)
        return fmt::format(
            "'{}' stands before the join, and ASOF JOIN RANGE takes no IN RANGE: the begin and "
            "end of its RANGE(begin, end, step) are the range the statement reads, as in FROM "
            "trades, quotes ASOF JOIN RANGE(2024-01-01, 2024-01-02, 1h).",
            written);
    return fmt::format("'{}' stands before the join: an ASOF JOIN comes right after the tables FROM names, "
                       "and IN RANGE after the join, as in FROM trades LEFT ASOF JOIN quotes IN "
                       "RANGE(2024-01-01, +1d).",
                       written);
}

} // namespace
// The table of an ALTER TABLE statement; empty for another statement.
std::string_view altered_table(std::string_view text) noexcept
{
    std::string_view rest = skip_blanks(text);
    if (!starts_with_word(rest, "ALTER")) return {};
    rest = skip_blanks(rest.substr(5));
    if (!starts_with_word(rest, "TABLE")) return {};
    return word_at(skip_blanks(rest.substr(5)));
}

// ALTER TABLE t ADD COLUMN b INT64: the COLUMN of other dialects, which the
// grammar takes for the new column's name; and their DEFAULT after a type.
std::string add_column_hint(std::string_view text, std::string_view at, std::string_view before)
{
    const std::string_view table = altered_table(text);
    if (table.empty()) return {};
    if (ends_with_word(before, "COLUMN") &&
        ends_with_word(trim_blanks_back(before.substr(0, before.size() - 6)), "ADD")) {
        std::string_view definition = trim_blanks_back(at);
        if (definition.ends_with(';'))
            definition = trim_blanks_back(definition.substr(0, definition.size() - 1));
        return fmt::format("ADD takes no COLUMN: ALTER TABLE {} ADD {}.", table,
                           definition.empty() ? std::string_view{"b INT64"} : definition);
    }
    const std::size_t table_end = static_cast<std::size_t>(table.data() - text.data()) + table.size();
    if (starts_with_word(at, "DEFAULT") && starts_with_word(skip_blanks(text.substr(table_end)), "ADD"))
        return fmt::format("ADD takes no DEFAULT: {} adds the column, NULL in the rows written before it.",
                           before);
    return {};
}

} // namespace hint_text

std::string slip_hint(std::string_view text, std::size_t where, std::string_view expected)
{
    using namespace hint_text;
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
    if (!op.empty())
        return fmt::format("'{}' has no value on its right: a comparison needs one on each side.", op);
    if (!condition_clause_at(text, where))
        if (std::string hint = quantile_call_hint(text, where); !hint.empty()) return hint;
    if (std::string hint = zone_offset_hint(text, where); !hint.empty()) return hint;
    if (std::string hint = habit_hint(text, where); !hint.empty()) return hint;
    if (std::string hint = quoted_name_hint(text, text.size() - at.size()); !hint.empty()) return hint;
    if (std::string hint = add_column_hint(text, at, before); !hint.empty()) return hint;
    if (std::string hint = join_after_range_hint(text, where, at); !hint.empty()) return hint;

    if (before.ends_with('=') &&
        ends_with_word(trim_blanks_back(before.substr(0, before.size() - 1)), "URIS"))
        return "uris takes a list of quoted paths, also for one file: uris = ['path'].";

    if (std::string hint = unknown_unit_hint(text, where); !hint.empty()) return hint;

    if (expected.find("duration") != std::string_view::npos && !at.empty() && is_digit(at.front())) {
        std::size_t end = 0;
        while (end < at.size() && is_digit(at[end]))
            ++end;
        if (end == at.size() || !is_word_char(at[end]))
            return fmt::format(
                "'{}' has no unit: a bucket or duration is a count and a unit written together, "
                "such as {}min, {}h or {}d.",
                at.substr(0, end), at.substr(0, end), at.substr(0, end), at.substr(0, end));
    }
    if (at.starts_with("<>")) return "'<>' is not an operator of the language: not equal is written !=.";
    if (std::string hint = doubled_quote_hint(text, text.size() - at.size()); !hint.empty()) return hint;
    // The grammar reports a refused range at its bracket, after RANGE.
    if (const std::size_t at_offset = text.size() - at.size(); starts_with_word(at, "RANGE")) {
        if (std::string hint = range_hint(text, at_offset); !hint.empty()) return hint;
    } else if (at.starts_with('(') && ends_with_word(before, "RANGE")) {
        if (std::string hint = range_hint(text, before.size() - 5); !hint.empty()) return hint;
    }
    if (std::string hint = integer_out_of_range_hint(text, where); !hint.empty()) return hint;
    if (std::string hint = zoned_bucket_hint(at, before); !hint.empty()) return hint;
    if (std::string hint = word_hint(text, where, at, before); !hint.empty()) return hint;
    return call_in_condition_hint(text, where);
}

} // namespace yvo::query
