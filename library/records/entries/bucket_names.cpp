#include "records/entries/bucket_names.hpp"

#include "util/decimal.hpp"

#include <limits>
#include <stdexcept>

namespace yvo {
namespace {

constexpr std::string_view table_prefix = "..ts.";
constexpr std::string_view bucket_marker = ".bkt.";
constexpr std::string_view column_marker = ".col.";
constexpr std::string_view shard_marker = ".shrd.";
constexpr std::string_view ttl_marker = ".ttl.";
constexpr std::string_view ttl_end_marker = ".{";
constexpr int number_width = 18;

// The view of the text from `first` up to `last`, cut at the end of the name.
// Positions beyond the end, or a `last` before `first` (markers that overlap),
// give the not-found view instead of a length that wraps around.
std::string_view between(std::string_view name, std::size_t first, std::size_t last) noexcept
{
    if (first > name.size() || last < first) return {};
    return name.substr(first, last - first);
}

// The TTL text: after ".ttl." at `marker` up to the next ".{" or the end.
std::string_view ttl_text_after(std::string_view name, std::size_t marker) noexcept
{
    const std::size_t first = marker + ttl_marker.size();
    const std::size_t last = name.find(ttl_end_marker, first);
    return name.substr(first, (last == std::string_view::npos ? name.size() : last) - first);
}

} // namespace

std::string ts_bucket_name(slice table, base_time_type start, slice suffix)
{
    return fmt::format("..ts.{}.bkt.{:0{}}{}", name_text(table), start, number_width, name_text(suffix));
}

alias<> compute_ts_bucket_alias(slice table, base_time_type start, slice suffix)
{
    return make_alias(ts_bucket_name(table, start, suffix));
}

std::string format_ts_alias_suffix(std::int64_t shard_size_ms, std::int64_t ttl_s)
{
    if (ttl_s == 0) return {};
    return fmt::format(".shrd.{:0{}}.ttl.{:0{}}", shard_size_ms, number_width, ttl_s, number_width);
}

alias<> compute_ts_bucket_prefix(slice table)
{
    return format_alias("..ts.{}.bkt", table);
}

alias<> compute_ts_move_marker_alias(slice table)
{
    return format_alias("..ts.{}.bkt.moving", table);
}

alias<> compute_ts_move_generation_alias(slice table)
{
    return format_alias("..ts.{}.bkt.moves", table);
}

namespace {

// An 18-character number of a bucket name: digits, a minus sign where fmt
// pads a negative one.
bool is_bucket_number(std::string_view text) noexcept
{
    return text.size() == number_width && text.find_first_not_of("-0123456789") == std::string_view::npos;
}

} // namespace

bool is_ts_bucket_of(std::string_view name, std::string_view table) noexcept
{
    if (!name.starts_with(table_prefix)) return false;
    name.remove_prefix(table_prefix.size());
    if (!name.starts_with(table)) return false;
    name.remove_prefix(table.size());
    if (!name.starts_with(bucket_marker)) return false;
    name.remove_prefix(bucket_marker.size());
    if (name.size() < number_width || !is_bucket_number(name.substr(0, number_width))) return false;
    name.remove_prefix(number_width);
    if (name.empty()) return true;
    if (!name.starts_with(shard_marker)) return false;
    name.remove_prefix(shard_marker.size());
    if (name.size() < number_width || !is_bucket_number(name.substr(0, number_width))) return false;
    name.remove_prefix(number_width);
    if (!name.starts_with(ttl_marker)) return false;
    name.remove_prefix(ttl_marker.size());
    return is_bucket_number(name);
}

std::optional<base_time_type> ts_bucket_start_of(std::string_view name, std::string_view table) noexcept
{
    if (!is_ts_bucket_of(name, table)) return std::nullopt;
    const std::size_t first = table_prefix.size() + table.size() + bucket_marker.size();
    const std::string_view text = name.substr(first, number_width);
    const auto start = util::read_signed_decimal(text);
    // Only the text the builder writes for a start stands for it.
    if (!start || fmt::format("{:0{}}", *start, number_width) != text) return std::nullopt;
    return start;
}

bool names_ts_bucket_of(std::string_view name, std::string_view table, std::int64_t shard_ms)
{
    if (!is_ts_bucket_of(name, table)) return false;
    const std::size_t suffix_at = table_prefix.size() + table.size() + bucket_marker.size() + number_width;
    const std::string_view suffix = name.substr(suffix_at);
    if (suffix.empty()) return true;
    const std::size_t ttl_at = shard_marker.size() + number_width + ttl_marker.size();
    const auto ttl = util::read_signed_decimal(suffix.substr(ttl_at));
    return ttl && *ttl != 0 && suffix == format_ts_alias_suffix(shard_ms, *ttl);
}

bool shares_ts_bucket_prefix(std::string_view other, std::string_view table) noexcept
{
    if (!other.starts_with(table)) return false;
    other.remove_prefix(table.size());
    constexpr std::string_view marker_word = ".bkt";
    return other == marker_word || other.starts_with(bucket_marker);
}

std::string compute_ts_bucket_column_alias(std::string_view bucket_name, std::string_view column)
{
    if (bucket_name.size() <= 12) return {};
    const std::string_view table = extract_ts_alias_from_bucket_alias_view(bucket_name);
    if (table.empty()) return {};
    const std::string_view index = extract_ts_index_from_bucket_alias(bucket_name);
    if (index.empty()) return {};
    return fmt::format("..ts.{}.col.{}.bkt.{}", table, column, index);
}

std::string_view extract_ts_alias_from_bucket_alias_view(std::string_view bucket_name) noexcept
{
    if (bucket_name.size() <= 12) return {};
    const std::size_t marker = bucket_name.rfind(bucket_marker);
    if (marker == std::string_view::npos) return {};
    // The first five characters are skipped without being compared; a marker
    // inside them leaves the view running to the end of the name.
    if (marker < table_prefix.size()) return bucket_name.substr(table_prefix.size());
    return between(bucket_name, table_prefix.size(), marker);
}

alias<> extract_ts_alias_from_bucket_alias(std::string_view bucket_name)
{
    return make_alias(std::string{extract_ts_alias_from_bucket_alias_view(bucket_name)});
}

std::string_view extract_ts_index_from_bucket_alias(std::string_view bucket_name)
{
    if (bucket_name.size() <= 4) return {};
    const std::size_t marker = bucket_name.rfind(bucket_marker);
    if (marker == std::string_view::npos) return {};
    // The index drops the marker and the first three digits of the start.
    return bucket_name.substr(marker + bucket_marker.size() + 3);
}

std::pair<std::string_view, std::string_view>
extract_ts_and_column_from_bucket_column_alias(std::string_view name) noexcept
{
    if (name.size() <= 17 || !name.starts_with(table_prefix)) return {};
    const std::size_t column_at = name.find(column_marker);
    if (column_at == std::string_view::npos) return {};
    const std::string_view table = between(name, table_prefix.size(), column_at);
    if (table.empty()) return {};
    const std::size_t column_first = column_at + column_marker.size();
    if (column_first >= name.size()) return {};
    const std::size_t bucket_at = name.find(bucket_marker, column_first);
    if (bucket_at == std::string_view::npos) return {};
    return {table, between(name, column_first, bucket_at)};
}

std::tuple<std::string_view, std::string_view, std::string_view>
extract_ts_time_shard_and_ttl_from_alias(std::string_view bucket_name) noexcept
{
    const auto & name = bucket_name;
    if (name.size() <= 24 || !name.starts_with(table_prefix)) return {};
    const std::size_t bucket_at = name.find(bucket_marker);
    if (bucket_at == std::string_view::npos) return {};
    const std::size_t start_first = bucket_at + bucket_marker.size();
    if (start_first >= name.size()) return {};
    const std::size_t shard_at = name.find(shard_marker, start_first);
    if (shard_at == std::string_view::npos || shard_at == start_first) return {};
    const std::size_t shard_first = shard_at + shard_marker.size();
    if (shard_first >= name.size()) return {};
    const std::size_t ttl_at = name.find(ttl_marker, shard_first);
    if (ttl_at == std::string_view::npos || ttl_at == shard_first) return {};
    return {between(name, start_first, shard_at), between(name, shard_first, ttl_at),
            ttl_text_after(name, ttl_at)};
}

std::int64_t extract_ttl_from_alias(std::string_view bucket_name) noexcept
{
    if (bucket_name.size() <= 24 || !bucket_name.starts_with(table_prefix)) return 0;
    const std::size_t ttl_at = bucket_name.find(ttl_marker);
    if (ttl_at == std::string_view::npos) return 0;
    return util::read_signed_decimal(ttl_text_after(bucket_name, ttl_at)).value_or(0);
}

std::int64_t compute_rip_time(std::string_view bucket_name) noexcept
{
    const auto [start_text, shard_text, ttl_text] = extract_ts_time_shard_and_ttl_from_alias(bucket_name);
    if (ttl_text.empty()) return 0;
    const auto start = util::read_signed_decimal(start_text);
    const auto shard_size = util::read_signed_decimal(shard_text);
    const auto ttl = util::read_signed_decimal(ttl_text);
    if (!start || !shard_size || !ttl || *shard_size == std::numeric_limits<std::int64_t>::max()) return 0;
    // Two's-complement wrap-around, computed unsigned so that no overflow is undefined.
    const std::uint64_t end_ms = static_cast<std::uint64_t>(*start) +
                                 static_cast<std::uint64_t>(*shard_size) +
                                 static_cast<std::uint64_t>(*ttl) * 1000u;
    return static_cast<std::int64_t>(end_ms * 1'000'000u);
}

bool timeseries_bucket_parser::get_timestamp(std::string_view bucket_name,
                                             std::chrono::milliseconds & start) noexcept
{
    if (bucket_name.size() <= 4 || !bucket_name.starts_with(table_prefix)) return false;
    const std::size_t marker = bucket_name.rfind(bucket_marker);
    if (marker == std::string_view::npos) return false;
    std::string_view rest = bucket_name.substr(marker + bucket_marker.size());
    if (rest.empty()) return false;
    const std::size_t zeros = std::min(rest.find_first_not_of('0'), rest.size());
    rest.remove_prefix(zeros);
    const auto value = util::read_unsigned_decimal(rest);
    if (value.has_value()) {
        if (*value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        start = std::chrono::milliseconds{static_cast<std::int64_t>(*value)};
        return true;
    }
    if (value.error() == util::decimal_error::too_large) return false;
    if (zeros == 0) return false;
    start = std::chrono::milliseconds{0};
    return true;
}

} // namespace yvo
