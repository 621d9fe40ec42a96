#include "query/find/find_from.hpp"

#include "errors/result_code.hpp"
#include "query/find/find_entries.hpp"

#include <variant>
#include <vector>

namespace yvo::query {

namespace {

// Runs the FIND sources of one table list, in list order, merging their
// entries into `found`. A code of severity 0 is dropped.
yvo_error_t run_find_sources(client::node_client_base & client, const table_source_list & sources,
                             std::vector<kernel::search_result> & found, prerequest & prepared)
{
    std::vector<find_request> requests;
    requests.reserve(sources.size());
    for (const auto & source : sources)
        if (const auto * request = std::get_if<find_request>(&source)) requests.push_back(*request);
    if (requests.empty()) return yvo_e_ok;
    find_entries_base base{client, std::move(requests), prepared};
    const yvo_error_t code = base.execute_and_transform(
        [&found](find_request &, find_results & results) { merge_results(found, results.entries); });
    return client::is_failure(code) ? code : yvo_e_ok;
}

} // namespace

yvo_error_t find_from::execute()
{
    auto & found = prepared_.found_entries;
    return run_both_lists(found.tables, found.joined_tables,
                          [this](const table_source_list & sources, auto & target) {
                              return run_find_sources(client_, sources, target, prepared_);
                          });
}

} // namespace yvo::query
