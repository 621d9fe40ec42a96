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
    : _executor{make_executor(source, engine_type, mode)},
      _mode{mode},
      _product{std::move(product)},
      _time_spec{timeline},
      _query_interval{make_query_interval()},
      _level_limit{limit}
{
}

time::interval orderbook_executor::make_query_interval() const
{
    const std::int64_t offset = _executor.index() == 2 ? currenex_day_offset : 0;
    time::interval requested;
    if (const auto * range = std::get_if<query::grouped_time_interval>(&_time_spec)) {
        requested = {range->begin, range->end};
    } else {
        const auto & points = std::get<std::vector<yvo::timespec>>(_time_spec);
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
        _executor);
}

orderbook_result orderbook_executor::make_orderbook()
{
    return std::visit(
        [&](auto & engine) -> orderbook_result {
            if constexpr (std::is_same_v<std::decay_t<decltype(engine)>, invalid_executor>)
                return failed_orderbook(yvo_e_not_implemented);
            else
                return engine.make_orderbook(_mode, _product, _query_interval, _time_spec, _level_limit);
        },
        _executor);
}

} // namespace yvo::finance
