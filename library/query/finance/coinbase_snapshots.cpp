#include "query/finance/coinbase_snapshots.hpp"

#include "errors/client_error.hpp"
#include "errors/error_string.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "time/civil.hpp"

#include <algorithm>

namespace yvo::finance::coinbase {

namespace {

// The snapshots of one listing: only names that are exactly the product's
// keys count, so that no listed name can stand in for another product's.
snapshot_map snapshots_of(std::string_view product, const std::vector<std::string> & names,
                          const time::interval * inside)
{
    snapshot_map found;
    found.reserve(names.size());
    for (const std::string & listed : names) {
        const std::string_view name =
            yvo::slice{std::string_view{listed}}.no_terminal_null().as_string_view();
        const yvo::timespec t = snapshot_time_of(product, name);
        if (t == yvo::timespec{0, 0}) continue;
        if (inside != nullptr && (t < inside->begin || inside->end < t)) continue;
        found.emplace(t, make_alias(std::string{name}));
    }
    return found;
}

std::optional<std::vector<std::string>> list(market_source & source, const std::string & prefix)
{
    std::vector<std::string> names;
    const yvo_error_t code = source.list_prefix(prefix, snapshot_listing_cap, names);
    if (code == yvo_e_alias_not_found) return std::nullopt;
    if (client::is_failure(code)) {
        log::emit(log::level::error, "cannot find snapshot, cannot prefix get {}: {}", prefix,
                  client::error_string(code));
        return std::nullopt;
    }
    return names;
}

std::int64_t floor_day(std::int64_t seconds) noexcept
{
    return seconds >= 0 ? seconds / 86'400 : -((-seconds + 86'399) / 86'400);
}

} // namespace

snapshot_map find_snapshots(market_source & source, std::string_view product, std::int64_t year,
                            unsigned month, const time::interval & range)
{
    const auto names = list(source, make_month_prefix(product, year, month));
    if (!names) return {};
    return snapshots_of(product, *names, &range);
}

std::pair<yvo::timespec, yvo::alias<std::string>>
find_first_snapshot(market_source & source, std::string_view product, yvo::timespec t)
{
    const std::int64_t today = floor_day(t.tv_sec);
    for (std::int64_t day = today; day > today - 7; --day) {
        const time::year_month_day date = time::detail::civil_from_days(day);
        const auto names = list(source, make_day_prefix(product, date.year, date.month, date.day));
        if (!names || names->empty()) continue;
        const snapshot_map found = snapshots_of(product, *names, nullptr);
        const auto best = find_best_snapshot(found, t);
        if (best != found.end()) return {best->first, best->second};
    }
    return {yvo::timespec{0, 0}, {}};
}

snapshot_map find_snapshots(market_source & source, std::string_view product, const time::interval & range)
{
    snapshot_map result;
    if (auto [t, name] = find_first_snapshot(source, product, range.begin); t != yvo::timespec{0, 0})
        result.emplace(t, std::move(name));
    if (range.begin == range.end || range.end < range.begin) return result;
    const time::year_month_day first = time::detail::civil_from_days(floor_day(range.begin.tv_sec));
    const time::year_month_day last = time::detail::civil_from_days(floor_day(range.end.tv_sec));
    std::int64_t year = first.year;
    unsigned month = first.month;
    while (year < last.year || (year == last.year && month <= last.month)) {
        for (auto & entry : find_snapshots(source, product, year, month, range))
            result.insert(std::move(entry));
        if (++month == 13) {
            month = 1;
            ++year;
        }
    }
    return result;
}

boost::system::error_code store_snapshot(market_source & source, const execution_engine & engine,
                                         std::string_view product, yvo::timespec t, bool overwrite)
{
    const std::string key = make_snapshot_key(product, t);
    if (!overwrite && !client::is_failure(source.entry_exists(key)))
        return kernel::make_error_code(kernel::error::already_exists);
    struct writer
    {
        market_source * source;
        const std::string * key;
        boost::system::error_code operator()(yvo::slice content) const
        {
            const yvo_error_t code = source->write_blob(*key, content);
            if (!client::is_failure(code)) return {};
            log::emit(log::level::error, "cannot store snapshot to {}: {}", *key, client::error_string(code));
            return client::make_error_code(client::error::unmapped);
        }
    };
    return engine.serialize_state(writer{&source, &key});
}

boost::system::error_code restore_snapshot(market_source & source, execution_engine & engine,
                                           const yvo::alias<std::string> & snapshot)
{
    if (snapshot.name.empty()) return {};
    std::vector<std::uint8_t> content;
    if (const yvo_error_t code = source.read_blob(snapshot.name, content); client::is_failure(code))
        return client::map_error(code);
    return engine.deserialize_state(yvo::slice{content.data(), content.size()});
}

} // namespace yvo::finance::coinbase
