// Tags of entries. Every function runs in the retrying frame: the whole
// body, checks and output resets included, runs again on each retry.

#include "api/alias_list_output.hpp"
#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "api/stabilized_wrapper.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "client/tags/tag_queries.hpp"
#include "client/tags/tag_writes.hpp"

#include <yvo/tag.h>

#include <memory>
#include <vector>

namespace {

using yvo::client::node_client_base;

yvo::alias<> checked_entry(const char * alias)
{
    return yvo::api::validate_unreserved_alias_string(alias, "alias");
}

yvo::alias<> checked_tag(const char * tag)
{
    return yvo::api::validate_unreserved_alias_string(tag, "tag");
}

std::vector<yvo::alias<>> checked_tags(const char * const * tags, size_t tag_count)
{
    yvo::api::validate_span(tags, tag_count, "tags");
    std::vector<yvo::alias<>> out;
    out.reserve(tag_count);
    for (size_t i = 0; i < tag_count; ++i)
        out.push_back(checked_tag(tags[i]));
    return out;
}

// A listing handed out: the list goes to the objects tracker when it holds
// an alias.
template <typename List>
yvo_error_t list_out(node_client_base & client, const char *** aliases, size_t * alias_count, List && list_of)
{
    yvo::api::validate_out_param(aliases, "aliases", nullptr);
    yvo::api::validate_out_param(alias_count, "alias count", 0);
    auto list = std::make_unique<yvo::client::aliases_list>();
    const yvo_error_t code = list_of(*list);
    if (code != yvo_e_ok) return code;
    yvo::api::hand_out_aliases(client, std::move(list), aliases, alias_count);
    return yvo_e_ok;
}

yvo_error_t tagged_count(yvo_handle_t handle, const char * tag, size_t * count, bool approximate)
{
    return yvo::api::with_handle_stabilized(handle, "get_tagged_count", [&](node_client_base & client) {
        yvo::api::validate_out_param(count, "count", 0);
        const auto name = checked_tag(tag);
        const auto found = yvo::client::detail::get_type(client, name);
        if (yvo::client::is_failure(found.error)) return found.error;
        if (found.type != yvo::kernel::entry_type::tag) return yvo_e_incompatible_type;
        yvo::client::transaction_token token;
        if (const yvo_error_t error = token.initialize(client, name.id, yvo::client::ring_mapping::cached,
                                                       yvo::client::uuid_generation::generate);
            error != yvo_e_ok)
            return error;
        const yvo::slice names[] = {yvo::slice{name.name}};
        const auto counts =
            yvo::client::count_tagged(client, token, names, client.max_cardinality(), approximate);
        if (!counts) return counts.error();
        if (counts->size() != 1) return yvo_e_internal_local;
        const std::uint64_t factor = client.replication_factor() == 0 ? 1 : client.replication_factor();
        *count = static_cast<size_t>(approximate ? counts->front() / factor : counts->front());
        return yvo_e_ok;
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_attach_tag(yvo_handle_t handle, const char * alias, const char * tag)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_attach_tag", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::attach_tag(client, entry, checked_tag(tag)));
    });
}

yvo_error_t yvo_attach_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                            size_t tag_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_attach_tags", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::attach_tags(client, entry, checked_tags(tags, tag_count)));
    });
}

yvo_error_t yvo_detach_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                            size_t tag_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_detach_tags", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::detach_tags(client, entry, checked_tags(tags, tag_count)));
    });
}

yvo_error_t yvo_set_tags(yvo_handle_t handle, const char * alias, const char * const * tags, size_t tag_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_set_tags", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::set_tags(client, entry, checked_tags(tags, tag_count)));
    });
}

yvo_error_t yvo_set_tags_fast(yvo_handle_t handle, const char * alias, const char * const * tags,
                              size_t tag_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_set_tags_fast", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::set_tags_fast(client, entry, checked_tags(tags, tag_count)));
    });
}

yvo_error_t yvo_detach_tag(yvo_handle_t handle, const char * alias, const char * tag)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_detach_tag", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::code_of(yvo::client::detach_tag(client, entry, checked_tag(tag)));
    });
}

yvo_error_t yvo_has_tag(yvo_handle_t handle, const char * alias, const char * tag)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_has_tag", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return yvo::client::has_tag(client, entry, checked_tag(tag));
    });
}

yvo_error_t yvo_get_tagged(yvo_handle_t handle, const char * tag, const char *** aliases,
                           size_t * alias_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_get_tagged", [&](node_client_base & client) {
        const auto name = checked_tag(tag);
        return list_out(client, aliases, alias_count, [&](yvo::client::aliases_list & list) {
            return yvo::client::get_tagged(client, name, list);
        });
    });
}

yvo_error_t yvo_get_tags(yvo_handle_t handle, const char * alias, const char *** tags, size_t * tag_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_get_tags", [&](node_client_base & client) {
        const auto entry = checked_entry(alias);
        return list_out(client, tags, tag_count, [&](yvo::client::aliases_list & list) {
            return yvo::client::get_tags(client, entry, list);
        });
    });
}

yvo_error_t yvo_get_tagged_count(yvo_handle_t handle, const char * tag, size_t * count)
{
    return tagged_count(handle, tag, count, false);
}

yvo_error_t yvo_get_tagged_approximate_count(yvo_handle_t handle, const char * tag, size_t * count)
{
    return tagged_count(handle, tag, count, true);
}

} // extern "C"
