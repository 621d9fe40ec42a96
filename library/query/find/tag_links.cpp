#include "query/find/tag_links.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "errors/serialization_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/common/search_messages.hpp"

#include <deque>
#include <limits>

namespace yvo::query {

namespace {

// The search results of one reply. No payload, a count that cannot be read
// or that cannot fit: no link (nothing decoded, success); an item cut short:
// truncated input.
boost::system::error_code decode_links(serialization::read_view content,
                                       std::vector<kernel::search_result> & found)
{
    std::uint64_t count = 0;
    if (content.size() == 0 || serialization::codec<std::uint64_t>::decode(content, count)) return {};
    if (count == 0 || count / 10 + (count % 10 != 0 ? 1 : 0) > content.size()) return {};
    found.resize(static_cast<std::size_t>(count));
    for (auto & result : found) {
        boost::asio::const_buffer alias;
        std::uint8_t type = 0;
        if (serialization::codec<boost::asio::const_buffer>::decode(content, alias) ||
            serialization::codec<std::uint8_t>::decode(content, type))
            return serialization::truncated();
        result.alias = yvo::buffer{slice{alias.data(), alias.size()}};
        result.type = static_cast<kernel::entry_type>(type);
    }
    return {};
}

std::string alias_text_of(const yvo::buffer & alias)
{
    std::string_view text{reinterpret_cast<const char *>(alias.data()), alias.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string{text};
}

} // namespace

boost::system::error_code
get_tag_links_batch_policy::on_success(const client::aliased_batch &,
                                       const std::vector<chord::chord_carrier_reply> & replies,
                                       const shared_buffer &)
{
    for (const auto & reply : replies) {
        // Recorded once per reply, whatever its status.
        if (tracker != nullptr) client::record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        std::vector<kernel::search_result> found;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = decode_links(content, found)) return error;
        const std::lock_guard guard{lock};
        links.reserve(links.size() + found.size());
        for (const auto & leaf : found) {
            const auto * begin = reinterpret_cast<const char *>(leaf.alias.data());
            const auto * end = begin + leaf.alias.size();
            std::string tag, entry;
            if (!tag_link_parser::get_tag_alias(begin, end, tag) ||
                !tag_link_parser::get_entry_alias(begin, end, entry)) {
                log::emit(log::level::debug, "get_tag_links: link {} ignored",
                          std::string_view{begin, leaf.alias.size()});
                continue;
            }
            links[entry].push_back(std::move(tag));
        }
    }
    return {};
}

tl::expected<tag_link_map, yvo_error_t> get_tag_links(const client::transaction_token & token,
                                                      const std::vector<kernel::search_result> & entries,
                                                      client::node_client_base & client,
                                                      prerequest & prepared)
{
    client::batch_token batch{token};
    // The requests view the suffixes until every node has answered.
    std::deque<std::string> suffixes;
    for (const auto & entry : entries) {
        const auto text = alias_text_of(entry.alias);
        suffixes.push_back(tag_leaf_suffix(slice{std::string_view{text}}));
        protocol::common::get_by_affix request;
        request.affix = {suffixes.back().data(), suffixes.back().size()};
        request.affix_type = static_cast<std::uint8_t>(protocol::common::affix_kind::suffix);
        request.max_count = std::numeric_limits<std::uint64_t>::max();
        request.search = false;
        if (const auto code = client::prepare_ordered_batch(batch, request); client::is_failure(code)) {
            prepared.errors.append_error("Could not prepare batch to get tags from entry.");
            return tl::unexpected{code};
        }
    }
    if (const auto error =
            client::queue_operations_grouped(batch.ordered_batch, batch, client::on_error_behaviour::stop))
        return tl::unexpected{client::map_error(error, yvo_e_origin_system_local)};
    get_tag_links_batch_policy policy;
    policy.tracker = &client.perf();
    if (const auto error = client::run_requests_grouped(client, batch, policy))
        return tl::unexpected{client::map_error(error, yvo_e_origin_system_local)};
    return std::move(policy.links);
}

} // namespace yvo::query
