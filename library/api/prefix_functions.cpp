// Searches and counts by alias prefix over the whole cluster, in the
// retrying frame.

#include "api/alias_list_output.hpp"
#include "api/call_frame.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/entries/affix_count.hpp"
#include "client/entries/alias_search.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/result_code.hpp"

#include <yvo/prefix.h>

#include <algorithm>

namespace {

using yvo::client::node_client_base;
using yvo::protocol::common::affix_kind;

boost::asio::const_buffer checked_prefix(const char * prefix)
{
    const std::string_view text = yvo::api::validate_string(prefix, "prefix", yvo::api::max_alias_length);
    return {text.data(), text.size()};
}

// Both counts are this one routine, under its own name.
yvo_error_t prefix_count(yvo_handle_t handle, const char * prefix, size_t * count, bool approximate)
{
    return yvo::api::with_handle_stabilized(handle, "prefix_count", [&](node_client_base & client) {
        const auto result = yvo::api::validate_out_param(count, "result count", 0);
        const auto affix = checked_prefix(prefix);
        yvo::client::transaction_token token;
        const yvo_error_t initialized = token.initialize(client, yvo::id{}, yvo::client::ring_mapping::cached,
                                                         yvo::client::uuid_generation::generate);
        if (yvo::client::is_failure(initialized)) return initialized;
        std::vector<std::uint64_t> counts;
        const yvo_error_t code =
            yvo::client::affix_count(client, token, affix_kind::prefix, {&affix, 1}, client.max_cardinality(),
                                     false, approximate, counts);
        if (code != yvo_e_ok) return code;
        if (counts.size() != 1) return yvo_e_invalid_protocol;
        // A cluster that reports no replication keeps one copy of each entry.
        const std::uint64_t copies = std::max<std::uint64_t>(client.replication_factor(), 1);
        result.set(static_cast<size_t>(approximate ? counts.front() / copies : counts.front()));
        return yvo_e_ok;
    });
}

} // namespace

extern "C" {

yvo_error_t yvo_prefix_get(yvo_handle_t handle, const char * prefix, int64_t max_count,
                           const char *** aliases, size_t * alias_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_prefix_get", [&](node_client_base & client) {
        const auto affix = checked_prefix(prefix);
        yvo::api::validate_out_param(aliases, "aliases", nullptr);
        yvo::api::validate_out_param(alias_count, "alias count", 0);
        auto list = std::make_unique<yvo::client::aliases_list>();
        const yvo_error_t code =
            yvo::client::affix_get(client, affix_kind::prefix, affix, max_count, *list, false);
        if (code != yvo_e_ok) return code;
        yvo::api::hand_out_aliases(client, std::move(list), aliases, alias_count);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_prefix_count(yvo_handle_t handle, const char * prefix, size_t * count)
{
    return prefix_count(handle, prefix, count, false);
}

yvo_error_t yvo_prefix_approximate_count(yvo_handle_t handle, const char * prefix, size_t * count)
{
    return prefix_count(handle, prefix, count, true);
}

} // extern "C"
