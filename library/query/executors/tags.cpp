#include "query/executors/tags.hpp"

#include "client/entries/aliases_list.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"
#include "language/parse/reserved.hpp"
#include "query/executors/result_table.hpp"

#include <algorithm>
#include <string_view>

namespace yvo::query {

namespace {

template <typename Change> yvo_error_t change_tags(const tags_request & request, Change && change)
{
    if (request.tables == nullptr || request.tables->empty() || request.tags.empty())
        return yvo_e_invalid_argument;
    for (const auto & [entry, info] : *request.tables)
        if (const yvo_error_t code = change(entry, request.tags); code != yvo_e_ok) return code;
    return yvo_e_ok;
}

} // namespace

yvo_error_t execute_attach_tags::execute()
{
    return change_tags(request, [&](const alias<> & entry, const std::vector<alias<>> & tags) {
        return client::code_of(client::attach_tags(client, entry, tags));
    });
}

yvo_error_t execute_detach_tags::execute()
{
    return change_tags(request, [&](const alias<> & entry, const std::vector<alias<>> & tags) {
        return client::code_of(client::detach_tags(client, entry, tags));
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
