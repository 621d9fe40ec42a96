#include "query/executors/nuke.hpp"

#include "client/tables/table_checks.hpp"
#include "client/tables/ts_alter.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/name_checks.hpp"

#include <string_view>

namespace yvo::query {

namespace {

// Refuses what cannot name an entry; `what` names the kind in the message.
// The name is what precedes the first zero byte.
void check_nuke_entry_name(std::string_view name, std::string_view what)
{
    check_new_entry_name(name.substr(0, name.find('\0')), what);
}

} // namespace

yvo_error_t execute_nuke::execute() const
{
    if (!request.bucket.empty()) {
        // The bucket's own name goes as given; only a name no entry can
        // have is refused.
        if (request.bucket.size() > max_entry_name_length)
            refuse_too_long_name("bucket", max_entry_name_length, request.bucket.size());
        return client::ts_bucket_nuke(client, {}, make_alias(request.bucket));
    }
    check_nuke_entry_name(request.table, "table");
    // The checks above stop at the first zero byte: the name is what
    // precedes it.
    const std::string_view name{request.table.c_str()};
    const yvo::alias<> table = make_alias(std::string{name});
    if (const yvo_error_t code = client::require_timeseries_table(client, table); client::is_failure(code))
        return code;
    const yvo::alias<> bucket = compute_ts_bucket_alias(slice{name}, request.offset, slice{});
    return client::ts_bucket_nuke(client, {name.data(), name.size() + 1}, bucket);
}

} // namespace yvo::query
