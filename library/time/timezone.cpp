#include "time/timezone.hpp"

#include <boost/regex.hpp>
#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <stdexcept>

namespace yvo::util {

namespace {

// The database holds neither bare offsets nor GMT offsets outside "Etc/".
std::string database_form(const std::string & name)
{
    // Compiled once and only read afterwards, which Boost.Regex allows from
    // any number of threads.
    static const boost::regex bare_offset(R"(([+-])(\d\d))", boost::regex::perl);
    static const boost::regex gmt_offset(R"((?<!Etc/)GMT([+-]\d\d?))", boost::regex::perl);

    boost::smatch m;
    if (boost::regex_match(name, m, bare_offset)) {
        const char inverted_sign = m[1] == "+" ? '-' : '+';
        const std::string digits = m[2];
        return fmt::format("Etc/GMT{}{}", inverted_sign, (digits[0] - '0') * 10 + (digits[1] - '0'));
    }
    if (boost::regex_search(name, gmt_offset)) return "Etc/" + name;
    return name;
}

const date::time_zone * find_by_abbreviation(std::string & name)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (const date::time_zone & zone : date::get_tzdb().zones) {
        if (zone.get_info(now).abbrev == name) {
            const date::time_zone * found = date::locate_zone(zone.name());
            name = zone.name();
            return found;
        }
    }
    return nullptr;
}

} // namespace

const date::time_zone * locate_timezone(std::string & name)
{
    std::string candidate = database_form(name);
    try {
        const date::time_zone * zone = date::locate_zone(candidate);
        name = std::move(candidate);
        return zone;
    } catch (const std::runtime_error &) {
        return find_by_abbreviation(name);
    }
}

} // namespace yvo::util
