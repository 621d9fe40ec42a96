#include "client/tags/tag_grants.hpp"

#include "client/entries/acl_requests.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tags/carried_tag_grants.hpp"
#include "client/tags/tag_batch.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

namespace yvo::client::detail {

bool put_link_back(node_client_base & handle, const alias<> & tag, const alias<> & entry)
{
    const auto link = compute_tag_link_alias(tag, entry);
    const protocol::tag::leaf_insert insert{{}, name_bytes(link.name)};
    const yvo_error_t put =
        send_request_process_reply(handle, link.id, insert, treatment::status_only{handle.perf()});
    if (!is_failure(put) || put == yvo_e_tag_already_set) return true;
    log::emit(log::level::warning, "could not put back tag link {}: {}", link.name, error_string(put));
    return false;
}

bool take_link_back(node_client_base & handle, const alias<> & tag, const alias<> & entry)
{
    const auto link = compute_tag_link_alias(tag, entry);
    const protocol::common::remove removal{
        {}, name_bytes(link.name), static_cast<std::uint8_t>(kernel::entry_type::tag_leaf)};
    const yvo_error_t removed = send_request_process_reply(
        handle, link.id, removal, treatment::status_only{handle.perf()}, chord::carrier_type::tag_test);
    if (!is_failure(removed) || removed == yvo_e_alias_not_found) return true;
    log::emit(log::level::warning, "could not take tag link {} off again: {}", link.name,
              error_string(removed));
    return false;
}

yvo_error_t read_tag_grants(node_client_base & handle, const alias<> & tag, tag_grants & out)
{
    out = {};
    if (const yvo_error_t read = get_acl(handle, tag, out.list); read != yvo_e_ok) return read;
    // A list that names nobody hands nothing down: its links need no care.
    if (out.list.empty()) return yvo_e_ok;
    return tagged_entries(handle, tag, out.entries);
}

void put_links_back(node_client_base & handle, const alias<> & tag, const tag_grants & grants)
{
    for (const auto & entry : grants.entries)
        put_link_back(handle, tag, make_alias(entry));
}

yvo_error_t withdraw_tag_grants(node_client_base & handle, const alias<> & tag, const tag_grants & grants)
{
    const auth::acl_withdrawal withdrawn{grants.list};
    const std::string leaving[] = {tag.name};
    tag_list_reads reads;
    for (std::size_t k = 0; k < grants.entries.size(); ++k) {
        const yvo_error_t result =
            withdraw_keeping_carried(handle, make_alias(grants.entries[k]), withdrawn, leaving, {}, reads);
        if (result == yvo_e_ok || result == yvo_e_alias_not_found) continue;
        for (std::size_t back = 0; back < k; ++back) {
            const auto entry = make_alias(grants.entries[back]);
            const yvo_error_t handed =
                copy_inherited_acls(handle, entry, grants.list, auth::acl_withdrawal{});
            if (is_failure(handed) && handed != yvo_e_alias_not_found)
                log::emit(log::level::warning, "could not hand back the privileges of tag {} to {}: {}",
                          tag.name, entry.name, error_string(handed));
        }
        put_links_back(handle, tag, grants);
        return result;
    }
    // What a tag among them hands down went with the list too.
    return settle_below_tags(handle, grants.entries);
}

} // namespace yvo::client::detail
