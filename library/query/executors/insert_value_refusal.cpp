#include "query/executors/insert_value_refusal.hpp"

#include "time/time_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace yvo::query {

namespace {

struct zone_offset
{
    yvo::timespec local;
    // The number after the sign, as written: 3 for -03, 530 for +0530.
    std::int64_t written;
    // Seconds east of UTC.
    std::int64_t seconds;
};

// A zone offset's hours (-03) or hours and minutes (+0530) as the number
// the language reads after the time's sign; none for a number no offset
// reads as.
std::optional<std::int64_t> offset_seconds(std::int64_t written) noexcept
{
    if (written >= 0 && written <= 14) return written * 3600;
    if (written >= 100 && written <= 1400 && written % 100 < 60)
        return written / 100 * 3600 + written % 100 * 60;
    return std::nullopt;
}

// A time literal followed by a sign and a number: how the expression
// grammar reads a time written with a zone offset.
template <typename Tag> std::optional<zone_offset> offset_after_time(const conditional_expression & value)
{
    const auto * node = get_binary<Tag>(value);
    if (node == nullptr) return std::nullopt;
    const auto * time = std::get_if<yvo::timespec>(&node->lhs.base());
    const auto * number = std::get_if<std::int64_t>(&node->rhs.base());
    if (time == nullptr || number == nullptr) return std::nullopt;
    const auto seconds = offset_seconds(*number);
    if (!seconds) return std::nullopt;
    return zone_offset{*time, *number, std::is_same_v<Tag, plus> ? *seconds : -*seconds};
}

std::string time_text(const yvo::timespec & t)
{
    if (t.tv_nsec == 0) return util::to_iso_extended_string_utc(t.tv_sec);
    return util::detail::to_datetime(t) + "Z";
}

} // namespace

yvo_error_t refuse_uncomputed_value(error_trace & trace, std::size_t row, std::string_view column,
                                    const conditional_expression & value)
{
    auto offset = offset_after_time<minus>(value);
    if (!offset) offset = offset_after_time<plus>(value);
    if (!offset) {
        trace.append_error("[row {}] The value {} for column '{}' computes no value: its operands do not "
                           "combine.",
                           row, value.print(), column);
        return yvo_e_invalid_argument;
    }
    const yvo::timespec utc{offset->local.tv_sec - offset->seconds, offset->local.tv_nsec};
    const char sign = offset->seconds < 0 ? '-' : '+';
    const auto digits =
        offset->written <= 14 ? fmt::format("{:02}", offset->written) : fmt::format("{:04}", offset->written);
    trace.append_error(
        "[row {}] The value for column '{}' is the time {} {} the number {}, which computes no value: "
        "written after a time, {}{} is a zone offset, and time stamps are UTC and take none. Write the UTC "
        "time, {}, or convert in an expression with AT TIME ZONE 'zone'.",
        row, column, time_text(offset->local), sign == '-' ? "less" : "plus", offset->written, sign, digits,
        time_text(utc));
    return yvo_e_invalid_argument;
}

} // namespace yvo::query
