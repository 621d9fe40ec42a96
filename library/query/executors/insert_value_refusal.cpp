#include "query/executors/insert_value_refusal.hpp"

#include "language/parse/zone_offset_words.hpp"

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
    char sign;
    // Seconds east of UTC.
    std::int64_t seconds;
};

// A zone offset's hours (-03) or hours and minutes (+0530) as the number
// the language reads after the time's sign; none for a number no offset
// reads as.
std::optional<std::int64_t> offset_seconds(std::int64_t written) noexcept
{
    if (written <= 14) return zone_offset_seconds(written, 0);
    if (written >= 100) return zone_offset_seconds(written / 100, written % 100);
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
    constexpr bool east = std::is_same_v<Tag, plus>;
    return zone_offset{*time, *number, east ? '+' : '-', east ? *seconds : -*seconds};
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
    const auto digits =
        offset->written <= 14 ? fmt::format("{:02}", offset->written) : fmt::format("{:04}", offset->written);
    trace.append_error(
        "[row {}] The value for column '{}' is the time {} {} the number {}, which computes no "
        "value: written after a time, {}",
        row, column, utc_time_text(offset->local), offset->sign == '-' ? "less" : "plus", offset->written,
        zone_offset_words(fmt::format("{}{}", offset->sign, digits), offset->local, offset->seconds));
    return yvo_e_invalid_argument;
}

} // namespace yvo::query
