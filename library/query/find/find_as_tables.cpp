#include "query/find/find_as_tables.hpp"

#include "errors/result_code.hpp"
#include "query/find/find_entries.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query {

namespace {

yvo_error_t run_as_tables_sources(client::node_client_base & client, const table_source_list & sources,
                                  as_tables_results & found, prerequest & prepared)
{
    find_entries_base base{client, {}, prepared};
    for (const auto & source : sources) {
        const auto * as_tables = std::get_if<as_tables_request>(&source);
        if (as_tables == nullptr) continue;
        find_request request = as_tables->request;
        auto results = base.process_request(request);
        // Only a failure stops the walk: an informational code leaves the
        // source without results and the later sources still run.
        if (!results) {
            if (client::is_failure(results.error())) return results.error();
            continue;
        }
        const bool known =
            std::ranges::any_of(found, [&](const auto & held) { return held.first == request; });
        if (!known) found.emplace_back(std::move(request), std::move(results->entries));
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t find_as_tables::execute()
{
    auto & found = prepared_.found_entries;
    return run_both_lists(found.as_tables, found.joined_as_tables,
                          [this](const table_source_list & sources, auto & target) {
                              return run_as_tables_sources(client_, sources, target, prepared_);
                          });
}

} // namespace yvo::query
