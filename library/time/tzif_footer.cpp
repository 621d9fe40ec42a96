#include "time/tzif_footer.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace yvo::util {

namespace {

constexpr std::size_t header_size = 44;
// The database's largest files are near 100 kB; anything far larger is not
// a zone file.
constexpr std::size_t largest_zone_file = std::size_t{1} << 20;

bool is_folder(const char * path) noexcept
{
    struct stat status
    {
    };
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) noexcept
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The header's counts, in the order of the file: UT/local indicators,
// standard/wall indicators, leap seconds, transitions, local time types,
// abbreviation characters.
struct tzif_counts
{
    std::uint64_t utc_indicators;
    std::uint64_t standard_indicators;
    std::uint64_t leap_seconds;
    std::uint64_t transitions;
    std::uint64_t types;
    std::uint64_t characters;

    // The size of the data block that follows the header, whose times are
    // `time_size` bytes wide (4 in the first block, 8 in the second).
    std::uint64_t data_size(std::uint64_t time_size) const noexcept
    {
        return transitions * (time_size + 1) + types * 6 + characters + leap_seconds * (time_size + 4) +
               standard_indicators + utc_indicators;
    }
};

std::optional<tzif_counts> read_header(std::string_view bytes, std::size_t at)
{
    if (bytes.size() - at < header_size || bytes.substr(at, 4) != "TZif") return std::nullopt;
    const auto count = [&](std::size_t index) { return big_endian(bytes, at + 20 + 4 * index, 4); };
    return tzif_counts{count(0), count(1), count(2), count(3), count(4), count(5)};
}

} // namespace

std::optional<tzif_footer> parse_tzif_footer(std::string_view bytes)
{
    const auto first = read_header(bytes, 0);
    // Version 1 files end with their 32-bit data: no footer.
    if (!first || bytes[4] == '\0') return std::nullopt;
    // Every count is below 2^32, so no size below overflows.
    const std::uint64_t second_at = header_size + first->data_size(4);
    if (second_at > bytes.size()) return std::nullopt;
    const auto second = read_header(bytes, static_cast<std::size_t>(second_at));
    if (!second) return std::nullopt;
    const std::uint64_t data_at = second_at + header_size;
    const std::uint64_t footer_at = data_at + second->data_size(8);
    if (footer_at >= bytes.size() || bytes[static_cast<std::size_t>(footer_at)] != '\n') return std::nullopt;

    tzif_footer footer;
    if (second->transitions != 0) {
        const auto last_at = static_cast<std::size_t>(data_at + (second->transitions - 1) * 8);
        footer.last_transition = static_cast<std::int64_t>(big_endian(bytes, last_at, 8));
    }
    const std::string_view rest = bytes.substr(static_cast<std::size_t>(footer_at) + 1);
    const std::size_t line_end = rest.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    footer.rule_text = std::string{rest.substr(0, line_end)};
    return footer;
}

const std::string & zone_folder()
{
    // The date library, built on the system's zone files, looks in these
    // two folders and in no other: a folder of $TZDIR would give the footer
    // of one file and the transitions of another.
    static const std::string folder =
        is_folder("/usr/share/zoneinfo/uclibc") ? "/usr/share/zoneinfo/uclibc" : "/usr/share/zoneinfo";
    return folder;
}

std::optional<tzif_footer> read_tzif_footer(std::string_view zone_name)
{
    // Zone names come from the database's own list, but the name becomes a
    // path: nothing that could leave the zone folder.
    if (zone_name.empty() || zone_name.front() == '/' || zone_name.find("..") != std::string_view::npos ||
        zone_name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string path = zone_folder();
    path += '/';
    path += zone_name;

    std::ifstream file{path, std::ios::binary};
    if (!file) return std::nullopt;
    std::string bytes;
    std::array<char, 8192> block{};
    while (file.read(block.data(), block.size()) || file.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(file.gcount()));
        if (bytes.size() > largest_zone_file) return std::nullopt;
    }
    return parse_tzif_footer(bytes);
}

} // namespace yvo::util
