#include "query/executors/show_grants.hpp"

#include "client/entries/acl_requests.hpp"
#include "errors/result_code.hpp"
#include "query/executors/result_table.hpp"

namespace yvo::query {

yvo_error_t execute_show_grants::execute()
{
    if (request.tables == nullptr) return yvo_e_ok;
    results.native_columns.reserve(results.native_columns.size() + 3 * request.tables->size());
    // An entry that does not exist is named, as a statement over tables
    // names a table it cannot find: an empty answer would say that it
    // exists and that nobody holds a grant there.
    bool missing = false;
    for (const auto & [entry, info] : *request.tables) {
        auth::acl list;
        const yvo_error_t code = client::read_entry_acl(client, entry, list);
        if (code == yvo_e_alias_not_found) {
            results.errors.append_error("Could not find entry '{}'.", entry.name);
            missing = true;
            continue;
        }
        if (client::is_failure(code)) return code;
        add_result(entry, list);
    }
    return missing ? yvo_e_alias_not_found : yvo_e_ok;
}

void execute_show_grants::add_result(const yvo::alias<> & entry, const auth::acl & list)
{
    if (list.entries().empty()) return;
    const std::size_t rows = list.entries().size();
    auto & columns = results.native_columns;
    timestamped_column & uids = get_or_add_column(columns, entry, "uid", yvo_query_result_int64, rows);
    timestamped_column & specific =
        get_or_add_column(columns, entry, "privileges", yvo_query_result_int64, rows);
    timestamped_column & parent =
        get_or_add_column(columns, entry, "inherited privileges", yvo_query_result_int64, rows);
    for (const auto & [user, privileges] : list.entries()) {
        append_int64_row(uids, static_cast<std::int64_t>(user));
        append_int64_row(specific, static_cast<std::int64_t>(privileges.specific));
        append_int64_row(parent, static_cast<std::int64_t>(privileges.parent));
    }
}

} // namespace yvo::query
