#include "language/parse/zoned_bucket_hint.hpp"

#include "language/parse/hint_text.hpp"

#include <fmt/format.h>

namespace yvo::query {

namespace {

// The zone AT TIME ZONE names in `rest` (after ZONE), as written between
// its quotes; a sample zone when none is written.
std::string_view named_zone(std::string_view rest)
{
    rest = hint_text::skip_blanks(rest);
    if (rest.empty() || rest.front() != '\'') return "Europe/Berlin";
    const std::size_t end = rest.find('\'', 1);
    if (end == std::string_view::npos || end == 1) return "Europe/Berlin";
    return rest.substr(1, end - 1);
}

// Whether the clause `before` ends in is a GROUP BY: its words come last
// among the clause words.
bool in_group_by(std::string_view before)
{
    using namespace hint_text;
    for (std::size_t i = before.size(); i-- > 0;) {
        if (i > 0 && is_word_char(before[i - 1])) continue;
        const std::string_view word = before.substr(i);
        if (starts_with_word(word, "GROUP")) return starts_with_word(skip_blanks(word.substr(5)), "BY");
        for (const std::string_view clause : {"FROM", "WHERE", "PREWHERE", "HAVING", "ORDER", "SELECT"})
            if (starts_with_word(word, clause)) return false;
    }
    return false;
}

} // namespace

std::string zoned_bucket_hint(std::string_view at, std::string_view before)
{
    using namespace hint_text;
    if (!starts_with_word(at, "AT")) return {};
    const std::string_view time = skip_blanks(at.substr(2));
    if (!starts_with_word(time, "TIME")) return {};
    const std::string_view zone_word = skip_blanks(time.substr(4));
    if (!starts_with_word(zone_word, "ZONE") || !in_group_by(before)) return {};
    const std::string_view zone = named_zone(zone_word.substr(4));
    return fmt::format(
        "GROUP BY takes no AT TIME ZONE: its buckets are UTC hours, days and months on every handle, "
        "whatever "
        "its time zone (which moves only the times a result shows). For a local day or month, select it by "
        "its "
        "local bounds, one statement each, as in WHERE $timestamp AT TIME ZONE '{}' >= 2024-03-01 AND "
        "$timestamp AT TIME ZONE '{}' < 2024-04-01, or by the same bounds written in UTC in IN RANGE(...) "
        "(\"Local days and months\" in the reference).",
        zone, zone);
}

} // namespace yvo::query
