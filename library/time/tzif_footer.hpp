#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The end of a version 2+ zone file (the TZif format of the time-zone
// database): the last transition it lists and the TZ rule text that gives the
// zone's times after it.
namespace yvo::util {

struct tzif_footer
{
    // Seconds since the epoch; none when the file lists no transition (the
    // rule then holds for every instant).
    std::optional<std::int64_t> last_transition;
    // May be empty: the file then says nothing of later times.
    std::string rule_text;

    friend bool operator==(const tzif_footer &, const tzif_footer &) = default;
};

// The footer of a zone file's bytes; nothing for a version 1 file or bytes
// that are not a whole zone file.
std::optional<tzif_footer> parse_tzif_footer(std::string_view bytes);

// The folder of the zone files, the one the date library reads the zones'
// transitions from: /usr/share/zoneinfo (its uclibc subfolder where there is
// one). $TZDIR is not read, as the date library does not read it.
const std::string & zone_folder();

// The footer of the zone file of a zone name ("America/New_York") under
// zone_folder(). Nothing for a name that is not a plain relative path, a file
// that cannot be read or is not a zone file.
std::optional<tzif_footer> read_tzif_footer(std::string_view zone_name);

} // namespace yvo::util
