#include "node/engine/value_set.hpp"

#include <cmath>
#include <functional>

namespace yvo::test_node {

namespace {

// The int64 a double stands for exactly, if any.
std::optional<std::int64_t> int64_standing_for(double value)
{
    constexpr double two_63 = 9223372036854775808.0;
    if (!(value >= -two_63 && value < two_63) || std::trunc(value) != value) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The double an int64 stands for exactly, if any.
std::optional<double> double_standing_for(std::int64_t value)
{
    const auto converted = static_cast<double>(value);
    if (static_cast<long double>(converted) != static_cast<long double>(value)) return std::nullopt;
    return converted;
}

double zero_without_sign(double value)
{
    return value == 0.0 ? 0.0 : value;
}

} // namespace

std::size_t value_set::time_hash::operator()(const yvo::timespec & time) const noexcept
{
    return std::hash<std::int64_t>{}(time.tv_sec) * 31 + std::hash<std::int64_t>{}(time.tv_nsec);
}

std::size_t value_set::text_hash::operator()(std::string_view text) const noexcept
{
    return std::hash<std::string_view>{}(text);
}

bool value_set::assign(const query::conditional_expression & list)
{
    const auto & node = list.base();
    if (const auto * set = std::get_if<query::condition_set<std::int64_t>>(&node)) {
        integers_.insert(set->get().values.begin(), set->get().values.end());
        return true;
    }
    if (const auto * set = std::get_if<query::condition_set<double>>(&node)) {
        for (const double value : set->get().values)
            if (!std::isnan(value)) doubles_.insert(zero_without_sign(value));
        return true;
    }
    if (const auto * set = std::get_if<query::condition_set<yvo::timespec>>(&node)) {
        times_.insert(set->get().values.begin(), set->get().values.end());
        return true;
    }
    if (const auto * set = std::get_if<query::condition_set<std::string>>(&node)) {
        texts_.insert(set->get().values.begin(), set->get().values.end());
        return true;
    }
    return false;
}

std::optional<bool> value_set::contains(const cell_value & value) const
{
    if (is_null(value)) return std::nullopt;
    if (const auto * integer = std::get_if<std::int64_t>(&value)) {
        if (integers_.contains(*integer)) return true;
        if (doubles_.empty()) return false;
        const auto real = double_standing_for(*integer);
        return real && doubles_.contains(zero_without_sign(*real));
    }
    if (const auto * real = std::get_if<double>(&value)) {
        if (doubles_.contains(zero_without_sign(*real))) return true;
        if (integers_.empty()) return false;
        const auto integer = int64_standing_for(*real);
        return integer && integers_.contains(*integer);
    }
    if (const auto * time = std::get_if<yvo::timespec>(&value)) return times_.contains(*time);
    if (const auto * text = std::get_if<std::string_view>(&value)) return texts_.contains(*text);
    return false;
}

} // namespace yvo::test_node
