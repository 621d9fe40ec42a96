#include "language/parse/habit_hints.hpp"

#include "language/parse/hint_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace yvo::query {

namespace hint_text {
namespace {

constexpr std::string_view no_parameters = "the language has no parameters; the value goes into the "
                                           "statement's text, as in temp > 20 or city = 'paris'";

// Statements of other dialects, and what the language has instead.
struct missing_statement
{
    std::string_view word;
    std::string_view instead;
};
constexpr std::string_view no_transactions = "there are no transactions of several statements; each "
                                             "statement is applied by itself, and the rows of one "
                                             "INSERT are written all at once or not at all";
constexpr std::array<missing_statement, 6> missing_statements{{
    {"BEGIN", no_transactions},
    {"START", no_transactions},
    {"COMMIT", no_transactions},
    {"ROLLBACK", no_transactions},
    {"EXPLAIN",
     "yvo_query_validate prepares a statement without running it and describes its result's columns"},
    {"WITH",
     "there are no common table expressions; a select item may be a sub-select of one value from one table, "
     "as in SELECT (SELECT max(temp) FROM weather IN RANGE(2024-01-01, +1d)), and FROM names the tables "
     "themselves"},
}};

// Whether `before` (the text before the failure, blanks trimmed) ends
// where a statement may begin.
bool at_statement_start(std::string_view before) noexcept
{
    return before.empty() || before.ends_with(';');
}

std::string statement_hint(std::string_view at, std::string_view before)
{
    if (!at_statement_start(before)) return {};
    for (const auto & [word, instead] : missing_statements)
        if (starts_with_word(at, word))
            return fmt::format("'{}' is not a statement of the language: {}.", word_at(at), instead);
    return {};
}

// The statement's last bracket still open before `where`, if any.
std::optional<std::size_t> open_bracket_before(std::string_view text, std::size_t where)
{
    std::array<std::size_t, 64> open{};
    std::size_t depth = 0;
    for (std::size_t i = 0; i < where && i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (text[i] == '(') {
            if (depth < open.size()) open[depth] = i;
            ++depth;
        } else if (text[i] == ')' && depth > 0) {
            --depth;
        }
    }
    if (depth == 0 || depth > open.size()) return {};
    return open[depth - 1];
}

// The select list's items, as the statement writes them: the text between
// SELECT and FROM, cut at its outer commas.
std::optional<std::string_view> select_item(std::string_view text, std::size_t position)
{
    std::string_view rest = skip_blanks(text);
    if (!starts_with_word(rest, "SELECT")) return {};
    rest = skip_blanks(rest.substr(6));
    std::size_t count = 1;
    std::size_t item_begin = 0;
    int depth = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!skip_quoted(rest, i)) return {};
        const char c = rest[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        const bool from =
            depth == 0 && (i == 0 || !is_word_char(rest[i - 1])) && starts_with_word(rest.substr(i), "FROM");
        if (depth == 0 && (c == ',' || from)) {
            if (count == position)
                return skip_blanks(trim_blanks_back(rest.substr(item_begin, i - item_begin)));
            if (from) return {};
            ++count;
            item_begin = i + 1;
        }
    }
    return {};
}

// GROUP BY 1: the position of a select item, as other dialects read it.
std::string group_by_position_hint(std::string_view text, std::string_view at, std::string_view before)
{
    std::string_view clause = before;
    // GROUP BY city, 2: the list's earlier items are names or buckets, and
    // the grammar may stop at the comma.
    const auto drop_item = [&clause] {
        clause = trim_blanks_back(clause.substr(0, clause.size() - last_word(clause).size()));
        if (clause.ends_with('$')) clause.remove_suffix(1);
    };
    if (at.starts_with(',')) {
        at = skip_blanks(at.substr(1));
        drop_item();
    }
    while (clause.ends_with(',')) {
        clause = trim_blanks_back(clause.substr(0, clause.size() - 1));
        drop_item();
    }
    if (!ends_with_word(clause, "BY") ||
        !ends_with_word(trim_blanks_back(clause.substr(0, clause.size() - 2)), "GROUP"))
        return {};
    std::size_t end = 0;
    while (end < at.size() && is_digit(at[end]))
        ++end;
    if (end == 0 || (end < at.size() && is_word_char(at[end]))) return {};
    std::size_t position = 0;
    for (std::size_t i = 0; i < end && position < 1000; ++i)
        position = position * 10 + static_cast<std::size_t>(at[i] - '0');
    const auto item = select_item(text, position);
    if (!item) return {};
    // A name of one's own: a $ name is the row's time or table, no key.
    const bool plain = !item->empty() && !item->starts_with('$') && word_at(*item).size() == item->size();
    return fmt::format(
        "'{}' is a position: GROUP BY takes the column's name{}, not its position in the select list; "
        "a time bucket is a count and a unit written together, as in GROUP BY 1d.",
        at.substr(0, end), plain ? fmt::format(" (here GROUP BY {})", *item) : std::string{});
}

// LIMIT m, n: other dialects' offset and count.
std::string limit_pair_hint(std::string_view at, std::string_view before)
{
    if (!at.starts_with(',')) return {};
    const std::string_view offset = last_word(before);
    if (offset.empty() || !std::all_of(offset.begin(), offset.end(), is_digit) ||
        !ends_with_word(trim_blanks_back(before.substr(0, before.size() - offset.size())), "LIMIT"))
        return {};
    std::string_view count = word_at(skip_blanks(at.substr(1)));
    if (count.empty() || !std::all_of(count.begin(), count.end(), is_digit)) count = "n";
    return fmt::format("LIMIT takes one count: LIMIT {} OFFSET {} skips {} rows and keeps the next {}.",
                       count, offset, offset, count);
}

// x::type: a cast of other dialects.
std::string double_colon_hint(std::string_view at, std::string_view before)
{
    std::string_view type;
    if (at.starts_with("::"))
        type = word_at(skip_blanks(at.substr(2)));
    else if (before.ends_with("::"))
        type = word_at(at);
    else
        return {};
    return fmt::format(
        "'::{}' is not a cast of the language: cast($timestamp AS epoch_s) (or epoch_ms, epoch_us, "
        "epoch_ns) gives a time stamp as an int64, and a date is written 2024-01-02 or DATE "
        "'2024-01-02'; :: follows only a quoted time with its time of day, as in "
        "'2024-01-02 00:00:00'::TIMESTAMP_MS (or TIMESTAMP_S, TIMESTAMP_NS), and a column read as "
        "JSON, as in x::JSON->>'key'.",
        type);
}

// A comparison with `now` or an INTERVAL: the rows of a recent time, which
// the language reads with a time range.
std::string time_window_hint(std::string_view text, std::size_t where, std::string_view at,
                             std::string_view before)
{
    constexpr std::string_view range =
        "IN RANGE(now, -1d) after FROM reads the rows of the last day, from one day "
        "before now to now";
    const std::string_view interval = starts_with_word(at, "INTERVAL") ? word_at(at) : last_word(before);
    if (starts_with_word(interval, "INTERVAL"))
        return fmt::format(
            "'{}' is not a keyword of the language: a duration is a count and a unit written together "
            "(1d, 30min), and {}.",
            interval, range);
    // The first comparison after the failure, with now on its right.
    for (std::size_t i = where; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        if (text[i] != '<' && text[i] != '>' && text[i] != '=') continue;
        std::size_t right = i;
        while (right < text.size() && (text[right] == '<' || text[right] == '>' || text[right] == '='))
            ++right;
        if (starts_with_word(skip_blanks(text.substr(right)), "NOW"))
            return fmt::format("A condition does not compare the time with now: {}.", range);
        break;
    }
    return {};
}

bool contains_word(std::string_view text, std::string_view word) noexcept
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i == 0 || !is_word_char(text[i - 1])) && starts_with_word(text.substr(i), word)) return true;
    return false;
}

// OVER (ORDER BY ... ROWS BETWEEN ...): the frame of other dialects.
std::string window_frame_hint(std::string_view text, std::size_t where)
{
    const auto open = open_bracket_before(text, where);
    if (!open || !ends_with_word(trim_blanks_back(text.substr(0, *open)), "OVER")) return {};
    const std::string_view inside = text.substr(*open + 1);
    if (!contains_word(inside, "ORDER") && !contains_word(inside, "ROWS")) return {};
    return "A window is OVER ([PARTITION BY column, ...] [RANGE(start, end)]): its frame is a time range, as "
           "in "
           "OVER (RANGE($timestamp - 1h, $timestamp)), over rows in time order; ORDER BY and ROWS BETWEEN do "
           "not "
           "stand there.";
}

// ASOF JOIN ... WITHIN 1s, or TOLERANCE 1s: the tolerance of other
// dialects' joins.
std::string asof_tolerance_hint(std::string_view at, std::string_view before)
{
    if ((!starts_with_word(at, "WITHIN") && !starts_with_word(at, "TOLERANCE")) ||
        !contains_word(before, "ASOF"))
        return {};
    return fmt::format(
        "'{}' is not a clause of the language: an ASOF JOIN has no tolerance, and each time stamp takes each "
        "table's last value at or before it, however far back. A time range bounds what the join reads: "
        "IN RANGE(begin, end) after the join takes no value from before begin, and WITH LOOKBACK 1s before "
        "it also takes those of the second before begin.",
        word_at(at));
}

// ORDER BY x DESC NULLS LAST.
std::string nulls_order_hint(std::string_view at)
{
    if (!starts_with_word(at, "NULLS")) return {};
    return fmt::format(
        "'{}' is not needed: ORDER BY puts NULL first in ascending order and last in descending "
        "order (DESC), and takes no NULLS FIRST or NULLS LAST.",
        word_at(at));
}

std::string on_conflict_hint(std::string_view at)
{
    const bool conflict = starts_with_word(at, "CONFLICT") ||
                          (starts_with_word(at, "ON") && starts_with_word(next_word(at), "CONFLICT"));
    if (!conflict) return {};
    return "'ON CONFLICT' is not a clause of the language: an INSERT takes none; what a row that repeats "
           "another "
           "becomes is chosen by IMPORT's DEDUPLICATE = DROP | UPSERT | DISABLED and by a batch push's "
           "deduplication_mode, and DELETE FROM t WHERE DUPLICATE removes the rows that repeat an earlier "
           "row.";
}

std::string sub_select_in_list_hint(std::string_view at, std::string_view before)
{
    // The grammar reports the test at IN or at its bracket.
    const std::string_view list = starts_with_word(at, "IN") ? skip_blanks(at.substr(2)) : at;
    if (!list.starts_with('(') || !starts_with_word(skip_blanks(list.substr(1)), "SELECT") ||
        (list.data() == at.data() && !ends_with_word(before, "IN")))
        return {};
    return "A sub-select cannot stand in IN: IN takes a list of values, as in city IN ('paris', 'oslo').";
}

std::string count_all_alias_hint(std::string_view at)
{
    // After another select item (a key, $timestamp) the grammar stops at
    // the comma before the count.
    if (at.starts_with(',')) at = skip_blanks(at.substr(1));
    if (!starts_with_word(at, "COUNT")) return {};
    std::string_view rest = skip_blanks(at.substr(5));
    for (const char c : std::string_view{"(*)"}) {
        if (!rest.starts_with(c)) return {};
        rest = skip_blanks(rest.substr(1));
    }
    if (!starts_with_word(rest, "AS")) return {};
    return "count(*) takes no AS: it gives one count per column, each named count(column); count($timestamp) "
           "AS n "
           "counts the rows and names the count n.";
}

// WHERE n <= 1 over a name the select list gives (AS n): a condition reads
// the table's columns, and no condition a window function's value.
std::string select_name_hint(std::string_view text, std::string_view failure)
{
    constexpr std::string_view unknown = "Got unknown column '";
    const std::size_t found = failure.find(unknown);
    if (found == std::string_view::npos) return {};
    const std::string_view rest = failure.substr(found + unknown.size());
    const std::size_t close = rest.find("' in the ");
    if (close == std::string_view::npos) return {};
    const std::string_view name = rest.substr(0, close);
    const std::string_view clause = word_at(rest.substr(close + 9));
    for (std::size_t position = 1;; ++position) {
        const auto item = select_item(text, position);
        if (!item) return {};
        if (last_word(*item) != name) continue;
        const std::string_view value = trim_blanks_back(item->substr(0, item->size() - name.size()));
        if (!ends_with_word(value, "AS")) continue;
        const std::string_view expression = trim_blanks_back(value.substr(0, value.size() - 2));
        if (contains_word(expression, "OVER"))
            return fmt::format(
                "'{}' names a window function's value ({}): no condition reads a window function's value. "
                "GROUP BY with max(x) gives each group's top value, and the top rows of a group are one "
                "statement a group, as in WHERE city = 'paris' ORDER BY temp DESC LIMIT 3.",
                name, expression);
        return fmt::format(
            "'{}' is the select list's name for {}: the {} clause reads the table's columns, not the select "
            "list's names; write {} there (ORDER BY takes the name).",
            name, expression, clause, expression);
    }
}

} // namespace
} // namespace hint_text

std::string habit_hint(std::string_view text, std::size_t where)
{
    using namespace hint_text;
    if (where > text.size()) return {};
    const std::string_view at = skip_blanks(text.substr(where));
    const std::string_view before = trim_blanks_back(text.substr(0, where));
    // The grammar may report the comparison before its right operand.
    std::string_view operand = at;
    while (operand.starts_with('<') || operand.starts_with('>') || operand.starts_with('=') ||
           operand.starts_with('!'))
        operand.remove_prefix(1);
    if (skip_blanks(operand).starts_with('?')) return fmt::format("'?' is not a value: {}.", no_parameters);
    for (const std::string & hint :
         {statement_hint(at, before), group_by_position_hint(text, at, before), limit_pair_hint(at, before),
          double_colon_hint(at, before), time_window_hint(text, where, at, before),
          window_frame_hint(text, where), nulls_order_hint(at), on_conflict_hint(at),
          sub_select_in_list_hint(at, before), count_all_alias_hint(at), asof_tolerance_hint(at, before)})
        if (!hint.empty()) return hint;
    return {};
}

std::string run_failure_hint(std::string_view text, std::string_view failure, bool kinds_refused)
{
    using namespace hint_text;
    if (std::string hint = select_name_hint(text, failure); !hint.empty()) return hint;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!skip_quoted(text, i)) break;
        const char c = text[i];
        if (c == '$' && i + 1 < text.size() && is_digit(text[i + 1]) &&
            (i == 0 || !is_word_char(text[i - 1]))) {
            const std::string_view name = word_at(text.substr(i));
            if (failure.find(fmt::format("'{}'", name)) != std::string_view::npos)
                return fmt::format("'{}' is not a column: {}.", name, no_parameters);
        }
        if (c == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) break;
            const std::string_view name = text.substr(i + 1, close - i - 1);
            if (name.find('\\') == std::string_view::npos &&
                failure.find(fmt::format("'{}'", name)) != std::string_view::npos)
                return fmt::format(
                    "\"{}\" is a column's name: double quotes write names, and a string is written "
                    "between single quotes, as in '{}'.",
                    name, name);
            i = close;
        }
        if (c == '+' && kinds_refused) {
            const std::string_view left = trim_blanks_back(text.substr(0, i));
            const std::string_view right = skip_blanks(text.substr(i + 1));
            if (left.ends_with('\'') || right.starts_with('\''))
                return "'+' does not join strings: || does, as in city || '!'.";
        }
    }
    return {};
}

} // namespace yvo::query
