#include "time/calendar_filters.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace yvo::time::detail {

namespace {

struct field_domain
{
    std::uint8_t lowest;
    std::uint8_t highest;
    bool wraps;
    const char * name;
};

template <calendar_field Field> constexpr field_domain domain_of()
{
    if constexpr (Field == calendar_field::month) return {1, 12, true, "month"};
    if constexpr (Field == calendar_field::weekday) return {0, 6, true, "weekday"};
    return {1, 31, false, "day of the month"};
}

void check_in_domain(std::uint8_t v, const field_domain & d)
{
    if (v < d.lowest || v > d.highest) {
        throw std::invalid_argument(fmt::format("invalid {} {} in a calendar range: it must be {} to {}",
                                                d.name, v, d.lowest, d.highest));
    }
}

} // namespace

template <calendar_field Field> allowed_set make_allowed_set(const std::vector<date_interval<Field>> & ranges)
{
    constexpr field_domain d = domain_of<Field>();
    allowed_set set;
    set.reserve(d.highest - d.lowest + 1u);
    for (const auto & r : ranges) {
        check_in_domain(r.first, d);
        check_in_domain(r.last, d);
        if (!d.wraps && r.first > r.last) continue;
        for (std::uint8_t v = r.first;; v = v == d.highest ? d.lowest : static_cast<std::uint8_t>(v + 1)) {
            set.insert(v);
            if (v == r.last) break;
        }
    }
    return set;
}

template allowed_set make_allowed_set(const std::vector<date_interval<calendar_field::month>> &);
template allowed_set make_allowed_set(const std::vector<date_interval<calendar_field::weekday>> &);
template allowed_set make_allowed_set(const std::vector<date_interval<calendar_field::day>> &);

} // namespace yvo::time::detail
