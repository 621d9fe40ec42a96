#include "query/executors/tags.hpp"

#include "client/entries/aliases_list.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace yvo::query {

namespace {

// Every entry of the statement, in name order, changed in one transaction:
// the links of all stand, or none do.
template <typename Change> yvo_error_t change_tags(const tags_request & request, Change && change)
{
    if (request.tables == nullptr || request.tables->empty() || request.tags.empty())
        return yvo_e_invalid_argument;
    std::vector<alias<>> entries;
    entries.reserve(request.tables->size());
    for (const auto & [entry, info] : *request.tables)
        entries.push_back(entry);
    return client::code_of(change(std::span<const alias<>>{entries}, request.tags));
}

} // namespace

yvo_error_t execute_attach_tags::execute()
{
    return change_tags(request, [&](std::span<const alias<>> entries, const std::vector<alias<>> & tags) {
        return client::attach_tags(client, entries, tags);
    });
}

yvo_error_t execute_detach_tags::execute()
{
    return change_tags(request, [&](std::span<const alias<>> entries, const std::vector<alias<>> & tags) {
        return client::detach_tags(client, entries, tags);
    });
}

yvo_error_t execute_get_tags::execute()
{
    if (request.tables == nullptr || request.tables->empty()) return yvo_e_invalid_argument;
    results.native_columns.reserve(results.native_columns.size() + request.tables->size());
    std::vector<timestamped_column *> filled;
    filled.reserve(request.tables->size());
    for (const auto & [entry, info] : *request.tables) {
        client::aliases_list tags;
        if (const yvo_error_t code = client::get_tags(client, entry, tags); code != yvo_e_ok) return code;
        timestamped_column & column = get_or_add_column(results.native_columns, reserved::table::multitables,
                                                        entry.name, yvo_query_result_string, tags.size());
        for (const kernel::search_result & tag : tags.entries())
            append_string_row(
                column, std::string_view{reinterpret_cast<const char *>(tag.alias.data()), tag.alias.size()});
        filled.push_back(&column);
    }
    std::size_t longest = 0;
    for (const timestamped_column * column : filled)
        longest = std::max(longest, column->size());
    for (timestamped_column * column : filled)
        pad_with_filler_rows(*column, longest);
    return yvo_e_ok;
}

} // namespace yvo::query
