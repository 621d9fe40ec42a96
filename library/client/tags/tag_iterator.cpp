#include "client/tags/tag_iterator.hpp"

#include "client/entries/alias_search.hpp"
#include "client/entries/metadata_batch.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/transaction.hpp"
#include "client/ring/node_info_text.hpp"
#include "client/tags/entry_type_lookup.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type_mapping.hpp"
#include "records/entries/tag_names.hpp"
#include "serialization/protocol/common/search_messages.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string_view>

namespace yvo::client {

namespace {

// The alias bytes of a metadata record, always with one terminating zero:
// nodes differ in whether they send it.
std::string terminated_alias(const yvo::buffer & alias)
{
    std::string text{reinterpret_cast<const char *>(alias.data()), alias.size()};
    if (text.empty() || text.back() != '\0') text.push_back('\0');
    return text;
}

} // namespace

const_internal_tag_iterator::const_internal_tag_iterator(node_client_base & handle, transaction_token token,
                                                         const alias<> & tag)
    : handle_{&handle}, prefix_{tag_leaf_prefix(slice{tag.name})}, token_{std::move(token)}
{
    if (token_.ring.arcs.empty()) {
        done_ = true;
        return;
    }
    current_ = token_.ring.arcs.front().center;
    first_ = current_;
}

const_internal_tag_iterator::const_internal_tag_iterator(const const_internal_tag_iterator & other)
    : handle_{other.handle_}, prefix_{other.prefix_}, token_{other.token_}, first_{other.first_},
      current_{other.current_}, position_{other.position_}, offset_{other.offset_}, size_{other.size_},
      done_{other.done_}, current_alias_{other.current_alias_}, current_type_{other.current_type_},
      seen_links_{other.seen_links_}
{
    // Records own their alias bytes, which are never shared: each is copied.
    chunk_.reserve(other.chunk_.size());
    for (const auto & entry : other.chunk_) {
        kernel::entry_metadata & copy = chunk_.emplace_back();
        copy.alias = yvo::buffer{slice{entry.alias.data(), entry.alias.size()}};
        copy.size = entry.size;
        copy.aux_byte = entry.aux_byte;
        copy.last_modification = entry.last_modification;
        copy.expiry = entry.expiry;
        copy.type = entry.type;
        copy.aux_word = entry.aux_word;
    }
}

yvo_error_t const_internal_tag_iterator::refresh_ring()
{
    chord::map fetched;
    {
        const std::unique_lock lock{handle_->ring().mutex};
        auto [error, map] = handle_->fetch_map(false);
        if (is_failure(error)) return error;
        fetched = std::move(map);
    }
    if (fetched.arcs.empty()) {
        log::emit(log::level::error, "could not update ring map at {}/{}: {}", position_, size_,
                  error_string(yvo_e_unstable_cluster));
        return yvo_e_unstable_cluster;
    }
    token_.ring = std::move(fetched);
    return yvo_e_ok;
}

yvo_error_t const_internal_tag_iterator::has_next()
{
    if (position_ < size_) return yvo_e_ok;
    if (!done_ && token_.ring.arcs.empty())
        if (const yvo_error_t error = refresh_ring(); error != yvo_e_ok) return error;
    for (;;) {
        if (done_) return yvo_e_iterator_end;
        chunk_.clear();
        const auto [links, ok] = fetch_next(offset_, chunk_links);
        if (!ok) {
            const auto error = static_cast<yvo_error_t>(links);
            log::emit(log::level::error, "could not fetch chunk {}: {}", offset_, error_string(error));
            handle_->drop_connections();
            token_.ring.arcs.clear();
            // Nothing of the failed chunk is handed out; the next call asks
            // the same node for it again.
            chunk_.clear();
            position_ = size_ = 0;
            return error;
        }
        position_ = 0;
        size_ = chunk_.size();
        if (links == chunk_links) {
            offset_ += chunk_links;
        } else {
            offset_ = 0;
            seen_links_.clear();
            move_to_next_node();
        }
        if (position_ < size_) return yvo_e_ok;
    }
}

void const_internal_tag_iterator::move_to_next_node()
{
    chord::node_info follower = current_;
    if (!token_.ring.next_node(follower)) {
        done_ = true;
        return;
    }
    // Ids only grow along the walk: a follower whose id is not above the
    // current one has wrapped past the highest id, so the round is over even
    // when the first node left a refreshed ring.
    if (follower.reference == first_.reference || !(current_.reference < follower.reference)) {
        done_ = true;
        return;
    }
    current_ = follower;
}

std::pair<std::uint64_t, bool> const_internal_tag_iterator::fetch_next(std::uint64_t offset,
                                                                       std::uint64_t count)
{
    // The prefix with its terminating zero, as the chunk request carries it.
    const protocol::common::get_by_affix request{
        boost::asio::const_buffer{prefix_.c_str(), prefix_.size() + 1},
        static_cast<std::uint8_t>(protocol::common::affix_kind::prefix), offset, count, false};
    std::vector<kernel::search_result> found;
    const yvo_error_t asked = ask_node(*handle_, request, current_, offset, found, token_.uuid);
    if (asked != yvo_e_ok) {
        log::emit(log::level::error, "cannot process server reply {}", error_string(asked));
        return {asked, false};
    }
    if (found.empty()) return {0, true};
    std::vector<std::string> entries;
    std::vector<std::uint64_t> links;
    entries.reserve(found.size());
    links.reserve(found.size());
    for (const auto & result : found) {
        const auto link = name_text(slice{result.alias.data(), result.alias.size()});
        links.push_back(std::hash<std::string_view>{}(link));
        std::string entry;
        if (tag_link_parser::get_entry_alias(link.data(), link.data() + link.size(), entry))
            entries.push_back(std::move(entry));
        else
            log::emit(log::level::warning, "*** cannot parse tag link {}", link);
    }
    if (!brings_new_links(links, count)) {
        log::emit(log::level::error, "node {} answered the tag links at offset {} with links already seen",
                  current_, offset);
        return {yvo_e_invalid_reply, false};
    }
    if (!entries.empty())
        if (const yvo_error_t error = get_metadata(*handle_, token_, entries, chunk_); is_failure(error))
            return {error, false};
    remember_links(links);
    return {found.size(), true};
}

bool const_internal_tag_iterator::brings_new_links(const std::vector<std::uint64_t> & links,
                                                   std::uint64_t count) const
{
    if (links.size() < count) return true;
    return std::ranges::any_of(links, [this](std::uint64_t link) { return !seen_links_.contains(link); });
}

void const_internal_tag_iterator::remember_links(const std::vector<std::uint64_t> & links)
{
    // A chunk that hands out entries starts the record anew: the calls that
    // follow compare the node's next chunks with it alone.
    if (!chunk_.empty()) seen_links_.clear();
    seen_links_.insert(links.begin(), links.end());
}

void const_internal_tag_iterator::take_next()
{
    const kernel::entry_metadata & entry = chunk_[position_++];
    current_alias_ = terminated_alias(entry.alias);
    current_type_ = static_cast<std::int32_t>(map_entry_type(entry.type));
}

yvo_error_t make_begin_iterator(node_client_base & handle, std::unique_ptr<const_internal_tag_iterator> & out,
                                const alias<> & tag)
{
    out.reset();
    transaction_token token;
    if (const yvo_error_t error =
            token.initialize(handle, tag.id, ring_mapping::cached, uuid_generation::generate);
        error != yvo_e_ok)
        return error;
    entry_type_lookup found;
    {
        // Only the type read runs in it; it is dropped unfinished, with
        // nothing to commit.
        transaction<node_client_base> txn{handle, token};
        found = detail::get_type(txn, tag);
    }
    if (found.error == yvo_e_alias_not_found) {
        out = std::make_unique<const_internal_tag_iterator>(handle, std::move(token), tag);
        return yvo_e_iterator_end;
    }
    if (found.error != yvo_e_ok) return found.error;
    if (found.type != kernel::entry_type::tag) return yvo_e_incompatible_type;
    out = std::make_unique<const_internal_tag_iterator>(handle, std::move(token), tag);
    return iterator_next(handle, out.get());
}

yvo_error_t iterator_next(node_client_base & handle, const_internal_tag_iterator * iterator)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (iterator == nullptr || iterator->handle() != &handle) return yvo_e_invalid_argument;
    if (const yvo_error_t ready = iterator->has_next(); ready != yvo_e_ok) return ready;
    iterator->take_next();
    return yvo_e_ok;
}

yvo_error_t iterator_previous(node_client_base &, const_internal_tag_iterator *) noexcept
{
    return yvo_e_not_implemented;
}

yvo_error_t close_iterator(node_client_base & handle, const_internal_tag_iterator * iterator) noexcept
{
    if (iterator == nullptr || iterator->handle() != &handle) return yvo_e_invalid_argument;
    delete iterator;
    return yvo_e_ok;
}

} // namespace yvo::client
