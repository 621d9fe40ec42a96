#include "query/finance/coinbase_snapshot_check.hpp"

#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "query/finance/coinbase_snapshot_figures.hpp"
#include "query/finance/market_data.hpp"

#include <fmt/format.h>

namespace yvo::finance::coinbase {

std::string describe_tables(market_source & source, std::span<const yvo::alias<>> tables)
{
    std::string out;
    for (const yvo::alias<> & table : tables) {
        std::vector<std::string> columns;
        if (client::is_failure(source.list_columns(table, columns))) return {};
        // Lengths first: no name can stand for two others run together.
        out += fmt::format("{}:{}", table.name.size(), table.name);
        for (const std::string & column : columns)
            out += fmt::format(" {}:{}", column.size(), column);
        out += ";";
    }
    return out;
}

std::string snapshot_mismatch(market_source & source, std::span<const yvo::alias<>> tables,
                              const std::string & description, std::string_view key,
                              const snapshot_record & record, const snapshot_seal & seal, yvo::slice state)
{
    if (description.empty() || record.tables != description || record.tallies.size() != tables.size())
        return "it was made from other tables";
    // A replay stores a snapshot only after events: one of none stands for
    // nothing the tables hold.
    std::uint64_t events = 0;
    for (const event_tally & tally : record.tallies)
        events += tally.count;
    if (events == 0 || !(record.events.begin < record.events.end)) return "it holds no event";
    snapshot_record now = record;
    now.figures.assign(tables.size(), {});
    for (std::size_t k = 0; k < tables.size(); ++k)
        if (const yvo_error_t code = table_figures(source, tables[k], record.events, now.figures[k]);
            client::is_failure(code))
            return fmt::format("the events of {} could not be counted: {}", tables[k].name,
                               client::error_string(code));
    if (seal_snapshot(key, now, state) != seal)
        return fmt::format("its tables hold other events from {} to {} than it was made from, or it was "
                           "changed since it was stored",
                           describe_time(record.events.begin), describe_time(record.events.end));
    return {};
}

std::string take_figures(market_source & source, std::span<const yvo::alias<>> tables,
                         snapshot_record & record)
{
    if (record.tallies.size() != tables.size()) return "it was made from other tables";
    record.figures.assign(tables.size(), {});
    for (std::size_t k = 0; k < tables.size(); ++k) {
        // The events the nodes hold over the span are the ones replayed:
        // none changed while the replay read them.
        event_tally now;
        yvo_error_t code =
            source.int64_sum(tables[k], "sequence", record.events, now.count, now.sequence_sum);
        if (!client::is_failure(code) && now != record.tallies[k])
            return fmt::format("{} changed while it was replayed", tables[k].name);
        if (!client::is_failure(code))
            code = table_figures(source, tables[k], record.events, record.figures[k]);
        if (client::is_failure(code))
            return fmt::format("the events of {} could not be counted: {}", tables[k].name,
                               client::error_string(code));
    }
    return {};
}

} // namespace yvo::finance::coinbase
