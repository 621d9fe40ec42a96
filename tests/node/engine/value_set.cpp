#include "node/engine/value_set.hpp"

#include <cmath>
#include <functional>

namespace yvo::test_node {

namespace {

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
        for (const std::int64_t value : set->get().values) {
            integers_.insert(value);
            if (!is_null(cell_value{value}))
                integers_as_doubles_.insert(zero_without_sign(static_cast<double>(value)));
        }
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
        return integers_.contains(*integer) ||
               doubles_.contains(zero_without_sign(static_cast<double>(*integer)));
    }
    if (const auto * real = std::get_if<double>(&value)) {
        const double unsigned_zero = zero_without_sign(*real);
        return doubles_.contains(unsigned_zero) || integers_as_doubles_.contains(unsigned_zero);
    }
    if (const auto * time = std::get_if<yvo::timespec>(&value)) return times_.contains(*time);
    if (const auto * text = std::get_if<std::string_view>(&value)) return texts_.contains(*text);
    return false;
}

} // namespace yvo::test_node
