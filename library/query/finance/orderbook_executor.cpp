#include "query/finance/orderbook_executor.hpp"

namespace yvo::finance {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::int64_t currenex_day_offset = 81'000;

std::int64_t floor_days(std::int64_t seconds) noexcept
{
    return seconds >= 0 ? seconds / seconds_per_day : -((-(seconds + 1)) / seconds_per_day) - 1;
}

} // namespace

orderbook_executor::engine_variant make_executor(market_source & source, execution_engine_type engine_type,
                                                 execution_mode mode)
{
    const auto number = static_cast<std::uint32_t>(mode);
    if (engine_type == execution_engine_type::coinbase && number >= 1 && number <= 3)
        return orderbook_executor::engine_variant{std::in_place_index<1>, source};
    if (engine_type == execution_engine_type::currenex && number >= 1 && number <= 4)
        return orderbook_executor::engine_variant{std::in_place_index<2>, source};
    return invalid_executor{};
}

orderbook_executor::orderbook_executor(market_source & source, execution_engine_type engine_type,
                                       execution_mode mode, std::string product, const time_spec & timeline,
                                       const order_level_limit & limit)
    : executor_{make_executor(source, engine_type, mode)}, mode_{mode}, product_{std::move(product)},
      time_spec_{timeline}, query_interval_{make_query_interval()}, level_limit_{limit}
{
}

time::interval orderbook_executor::make_query_interval() const
{
    const std::int64_t offset = executor_.index() == 2 ? currenex_day_offset : 0;
    time::interval requested;
    if (const auto * range = std::get_if<query::grouped_time_interval>(&time_spec_)) {
        requested = {range->begin, range->end};
    } else {
        const auto & points = std::get<std::vector<yvo::timespec>>(time_spec_);
        if (!points.empty()) requested = {points.front(), one_ns_after(points.back())};
    }
    const std::int64_t day = floor_days(requested.begin.tv_sec);
    yvo::timespec boundary{day * seconds_per_day + offset, 0};
    if (requested.begin < boundary) boundary = {(day - 1) * seconds_per_day + offset, 0};
    if (boundary == requested.end) boundary = {(day - 1) * seconds_per_day, 0};
    return {boundary, requested.end};
}

yvo_error_t orderbook_executor::turbocharge(const query::ast::parsed_select & select)
{
    return std::visit(
        [&](auto & engine) -> yvo_error_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(engine)>, invalid_executor>)
                return yvo_e_not_implemented;
            else
                return engine.turbocharge(select);
        },
        executor_);
}

orderbook_result orderbook_executor::make_orderbook()
{
    return std::visit(
        [&](auto & engine) -> orderbook_result {
            if constexpr (std::is_same_v<std::decay_t<decltype(engine)>, invalid_executor>)
                return failed_orderbook(yvo_e_not_implemented);
            else
                return engine.make_orderbook(mode_, product_, query_interval_, time_spec_, level_limit_);
        },
        executor_);
}

std::uint64_t orderbook_executor::events_read() const noexcept
{
    return std::visit(
        [](const auto & engine) -> std::uint64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(engine)>, invalid_executor>)
                return 0;
            else
                return engine.fetcher().events_read();
        },
        executor_);
}

} // namespace yvo::finance
