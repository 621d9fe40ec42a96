#include "query/finance/coinbase_snapshots.hpp"

#include "errors/client_error.hpp"
#include "errors/error_string.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "time/civil.hpp"

#include <algorithm>

namespace yvo::finance::coinbase {

namespace {

// The snapshots of one listing: only names that are exactly the book's
// keys count, so that no listed name can stand in for another book's.
snapshot_map snapshots_of(std::string_view stem, const std::vector<std::string> & names,
                          const time::interval * inside)
{
    snapshot_map found;
    found.reserve(names.size());
    for (const std::string & listed : names) {
        const std::string_view name =
            yvo::slice{std::string_view{listed}}.no_terminal_null().as_string_view();
        const yvo::timespec t = snapshot_time_of(stem, name);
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

snapshot_map find_snapshots(market_source & source, std::string_view stem, std::int64_t year, unsigned month,
                            const time::interval & range)
{
    const auto names = list(source, make_month_prefix(stem, year, month));
    if (!names) return {};
    return snapshots_of(stem, *names, &range);
}

std::pair<yvo::timespec, yvo::alias<std::string>> find_first_snapshot(market_source & source,
                                                                      std::string_view stem, yvo::timespec t)
{
    const std::int64_t today = floor_day(t.tv_sec);
    for (std::int64_t day = today; day > today - 7; --day) {
        const time::year_month_day date = time::detail::civil_from_days(day);
        const auto names = list(source, make_day_prefix(stem, date.year, date.month, date.day));
        if (!names || names->empty()) continue;
        const snapshot_map found = snapshots_of(stem, *names, nullptr);
        const auto best = find_best_snapshot(found, t);
        if (best != found.end()) return {best->first, best->second};
    }
    return {yvo::timespec{0, 0}, {}};
}

snapshot_map find_snapshots(market_source & source, std::string_view stem, const time::interval & range)
{
    snapshot_map result;
    if (auto [t, name] = find_first_snapshot(source, stem, range.begin); t != yvo::timespec{0, 0})
        result.emplace(t, std::move(name));
    if (range.begin == range.end || range.end < range.begin) return result;
    const time::year_month_day first = time::detail::civil_from_days(floor_day(range.begin.tv_sec));
    const time::year_month_day last = time::detail::civil_from_days(floor_day(range.end.tv_sec));
    std::int64_t year = first.year;
    unsigned month = first.month;
    while (year < last.year || (year == last.year && month <= last.month)) {
        for (auto & entry : find_snapshots(source, stem, year, month, range))
            result.insert(std::move(entry));
        if (++month == 13) {
            month = 1;
            ++year;
        }
    }
    return result;
}

boost::system::error_code store_snapshot(market_source & source, const execution_engine & engine,
                                         std::string_view stem, yvo::timespec t, bool overwrite,
                                         const snapshot_record & record)
{
    const std::string key = make_snapshot_key(stem, t);
    if (!overwrite && !client::is_failure(source.entry_exists(key)))
        return kernel::make_error_code(kernel::error::already_exists);
    struct writer
    {
        market_source * source;
        const std::string * key;
        const snapshot_record * record;
        boost::system::error_code operator()(yvo::slice state) const
        {
            const std::vector<std::uint8_t> content = encode_snapshot(*key, *record, state);
            const yvo_error_t code = source->write_blob(*key, {content.data(), content.size()});
            if (!client::is_failure(code)) return {};
            log::emit(log::level::error, "cannot store snapshot to {}: {}", *key, client::error_string(code));
            return client::make_error_code(client::error::unmapped);
        }
    };
    return engine.serialize_state(writer{&source, &key, &record});
}

read_snapshot_result read_snapshot(market_source & source, const yvo::alias<std::string> & snapshot)
{
    read_snapshot_result out;
    if (const yvo_error_t code = source.read_blob(snapshot.name, out.blob); client::is_failure(code)) {
        out.error = client::map_error(code);
        return out;
    }
    if (!decode_snapshot({out.blob.data(), out.blob.size()}, out.record, out.seal, out.state))
        out.error = serialization::make_error_code(serialization::error::unsupported);
    return out;
}

} // namespace yvo::finance::coinbase
