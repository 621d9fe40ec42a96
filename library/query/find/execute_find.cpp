#include "query/find/execute_find.hpp"

#include "client/entries/affix_count.hpp"
#include "client/entries/alias_search.hpp"
#include "client/entries/metadata_batch.hpp"
#include "client/tags/tag_queries.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query/find/tag_links.hpp"
#include "serialization/kernel/search_result.hpp"

#include <boost/container/flat_set.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace yvo::query {

namespace {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

// A qualified tag: its parts, an identifier part standing for a table's
// alias; `accepted` for TAG, not for NOT TAG.
struct qualified_tag
{
    std::vector<std::variant<std::string, identifier>> parts;
    bool accepted = true;

    // The whole link, not only its beginning, must be the tag for the table.
    bool names(std::string_view link, std::string_view table) const
    {
        std::string text;
        for (const auto & part : parts) {
            if (const auto * literal = std::get_if<std::string>(&part))
                text += *literal;
            else
                text += table;
        }
        return link == text;
    }
};

std::string alias_text(const yvo::buffer & alias)
{
    std::string_view text{reinterpret_cast<const char *>(alias.data()), alias.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string{text};
}

// The text and its terminating zero, as affix requests carry it.
std::string zero_terminated(const std::string & text)
{
    return text + '\0';
}

void sort_and_erase_duplicates(std::vector<std::string> & texts)
{
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

bool means_nothing_found(yvo_error_t code) noexcept
{
    return code == yvo_e_alias_not_found || code == yvo_e_incompatible_type;
}

class find_executor
{
  public:
    find_executor(client::node_client_base & handle, prerequest & prepared, bool recursive)
        : client_{handle}, prepared_{prepared},
          max_cardinality_{handle.valid() ? handle.max_cardinality() : 0}, recursive_{recursive}
    {
    }

    tl::expected<find_results, yvo_error_t> run(const find_request & request);

  private:
    // Counts and searches ask one alias more than the handle allows, so that
    // one too many is seen on any ring and no cut list passes as complete.
    std::uint64_t count_limit() const noexcept
    {
        return max_cardinality_ == no_limit ? no_limit : max_cardinality_ + 1;
    }

    yvo_error_t classify(const find_request & request);
    tl::expected<std::uint64_t, yvo_error_t> count_tags();
    tl::expected<std::uint64_t, yvo_error_t> count_affix(protocol::common::affix_kind kind,
                                                         const std::string & affix);
    tl::expected<std::uint64_t, yvo_error_t> verify_affix_zero_count(protocol::common::affix_kind kind,
                                                                     const std::string & affix);
    tl::expected<std::vector<kernel::search_result>, yvo_error_t> search_by_tag(const std::string & tag);
    tl::expected<std::vector<kernel::search_result>, yvo_error_t>
    search(std::uint64_t tag_count, std::uint64_t prefix_count, std::uint64_t suffix_count);
    yvo_error_t refuse_too_many(std::uint64_t need);
    void filter_by_type(find_results & results) const;
    void filter_by_affix(find_results & results) const;
    yvo_error_t filter_on_tags(find_results & results);

    client::node_client_base & client_;
    prerequest & prepared_;
    std::uint64_t max_cardinality_;
    std::vector<std::string> accepted_tags_;
    std::optional<std::string> prefix_;
    std::optional<std::string> suffix_;
    std::vector<std::string> refused_tags_;
    boost::container::flat_set<kernel::entry_type> accepted_types_;
    std::vector<qualified_tag> qualified_tags_;
    bool recursive_;
    boost::container::flat_set<std::string> visited_tags_;
};

yvo_error_t find_executor::classify(const find_request & request)
{
    std::vector<std::string> prefixes, suffixes;
    accepted_tags_.reserve(request.criteria.size());
    refused_tags_.reserve(request.criteria.size());
    const auto add_tag = [this](const find_request::tag & tag, bool accepted) {
        const bool qualified = std::ranges::any_of(
            tag.parts, [](const auto & part) { return std::holds_alternative<identifier>(part); });
        if (qualified) {
            qualified_tags_.push_back({tag.parts, accepted});
        } else if (!tag.parts.empty()) {
            (accepted ? accepted_tags_ : refused_tags_).push_back(std::get<std::string>(tag.parts.front()));
        }
    };
    for (const auto & element : request.criteria) {
        std::visit(
            [&]<typename Criterion>(const Criterion & criterion) {
                if constexpr (std::is_same_v<Criterion, find_request::tag>) {
                    add_tag(criterion, true);
                } else if constexpr (std::is_same_v<Criterion, find_request::negation<find_request::tag>>) {
                    add_tag(criterion.negated_criterion, false);
                } else if constexpr (std::is_same_v<Criterion, find_request::entry_type>) {
                    accepted_types_.insert(criterion.type);
                } else {
                    std::string_view text = criterion.affix;
                    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
                    (std::is_same_v<Criterion, find_request::prefix> ? prefixes : suffixes)
                        .emplace_back(text);
                }
            },
            element);
    }
    if (prefixes.size() > 1 || suffixes.size() > 1) {
        prepared_.errors.append_error("FIND request does not support multiple prefixes or suffixes.");
        return yvo_e_not_implemented;
    }
    if (prefixes.size() == 1) prefix_ = std::move(prefixes.front());
    if (suffixes.size() == 1) suffix_ = std::move(suffixes.front());
    if (accepted_tags_.empty() && !prefix_ && !suffix_) {
        prepared_.errors.append_error(
            "FIND requests must contain at least one of: literal tag, prefix, suffix.");
        return yvo_e_invalid_query;
    }
    sort_and_erase_duplicates(accepted_tags_);
    sort_and_erase_duplicates(refused_tags_);
    return yvo_e_ok;
}

// The tag count of the rarest tag; the tags come back ordered by count.
tl::expected<std::uint64_t, yvo_error_t> find_executor::count_tags()
{
    if (accepted_tags_.empty()) return no_limit;
    const auto failed = [](yvo_error_t code) -> tl::expected<std::uint64_t, yvo_error_t> {
        if (code == yvo_e_alias_not_found) return 0;
        log::emit(log::level::error, "ordering tags by approximate count failed, got error {}",
                  client::error_string(code));
        return tl::unexpected{code};
    };
    std::vector<slice> tags;
    for (const auto & tag : accepted_tags_)
        tags.emplace_back(std::string_view{tag});
    const auto counts = client::count_tagged(client_, prepared_.token, tags, count_limit(), true);
    if (!counts) return failed(counts.error());
    if (counts->size() != accepted_tags_.size()) return tl::unexpected{yvo_e_internal_local};
    std::vector<std::size_t> order(accepted_tags_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return (*counts)[a] < (*counts)[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(order.size());
    for (const auto i : order)
        sorted.push_back(std::move(accepted_tags_[i]));
    accepted_tags_ = std::move(sorted);
    const std::uint64_t smallest = (*counts)[order.front()];
    if (smallest != 0) return smallest;
    const slice rarest{std::string_view{accepted_tags_.front()}};
    const auto exact = client::count_tagged(client_, prepared_.token, std::span{&rarest, 1}, 1, false);
    if (!exact) return failed(exact.error());
    return exact->empty() || exact->front() == 0 ? 0 : 1;
}

tl::expected<std::uint64_t, yvo_error_t>
find_executor::verify_affix_zero_count(protocol::common::affix_kind kind, const std::string & affix)
{
    const boost::asio::const_buffer bytes{affix.data(), affix.size()};
    std::vector<std::uint64_t> counts;
    const auto code =
        client::affix_count(client_, prepared_.token, kind, std::span{&bytes, 1}, 1, false, false, counts);
    if (code == yvo_e_alias_not_found) return 0;
    if (client::is_failure(code)) return tl::unexpected{code};
    return !counts.empty() && counts.front() != 0 ? 1 : 0;
}

tl::expected<std::uint64_t, yvo_error_t> find_executor::count_affix(protocol::common::affix_kind kind,
                                                                    const std::string & affix)
{
    const auto terminated = zero_terminated(affix);
    const boost::asio::const_buffer bytes{terminated.data(), terminated.size()};
    std::vector<std::uint64_t> counts;
    const auto code = client::affix_count(client_, prepared_.token, kind, std::span{&bytes, 1}, count_limit(),
                                          false, true, counts);
    if (code == yvo_e_alias_not_found) return 0;
    if (client::is_failure(code)) return tl::unexpected{code};
    const std::uint64_t count = counts.empty() ? 0 : counts.front();
    return count != 0 ? tl::expected<std::uint64_t, yvo_error_t>{count}
                      : verify_affix_zero_count(kind, terminated);
}

tl::expected<std::vector<kernel::search_result>, yvo_error_t>
find_executor::search_by_tag(const std::string & tag)
{
    if (!prepared_.transaction) return tl::unexpected{yvo_e_internal_local};
    std::vector<std::string> aliases;
    if (const auto code = client::get_tagged_aliases(*prepared_.transaction, make_alias(tag), aliases);
        client::is_failure(code)) {
        log::emit(log::level::error, "cannot get aliases tagged with {}: {}", tag,
                  client::error_string(code));
        if (means_nothing_found(code)) return std::vector<kernel::search_result>{};
        return tl::unexpected{code};
    }
    std::vector<kernel::search_result> results;
    if (const auto code = client::get_metadata(client_, prepared_.transaction->token(), aliases, results);
        client::is_failure(code)) {
        log::emit(log::level::error, "cannot get metadata: {}", client::error_string(code));
        return tl::unexpected{code};
    }
    if (!recursive_ || !visited_tags_.insert(tag).second) return results;

    boost::container::flat_set<std::string> nested;
    for (const auto & result : results) {
        if (result.type != kernel::entry_type::tag) continue;
        auto text = alias_text(result.alias);
        if (!visited_tags_.contains(text)) nested.insert(std::move(text));
    }
    if (nested.empty()) return results;
    std::sort(results.begin(), results.end());
    for (const auto & inner : nested) {
        auto found = search_by_tag(inner);
        if (!found) {
            log::emit(log::level::error, "cannot recurse on tag {}: {}", tag,
                      client::error_string(found.error()));
            return found;
        }
        std::sort(found->begin(), found->end());
        merge_results(results, *found);
    }
    return results;
}

yvo_error_t find_executor::refuse_too_many(std::uint64_t need)
{
    prepared_.errors.append_error(
        "FIND request needs to query at least {} aliases, but the client has a maximum cardinality of {}.",
        need, max_cardinality_);
    return yvo_e_query_too_complex;
}

tl::expected<std::vector<kernel::search_result>, yvo_error_t>
find_executor::search(std::uint64_t tag_count, std::uint64_t prefix_count, std::uint64_t suffix_count)
{
    if (tag_count < prefix_count && tag_count < suffix_count) {
        const std::string rarest = std::move(accepted_tags_.front());
        accepted_tags_.erase(accepted_tags_.begin());
        return search_by_tag(rarest);
    }
    const auto limit = static_cast<std::int64_t>(
        std::min<std::uint64_t>(count_limit(), std::numeric_limits<std::int64_t>::max()));
    client::aliases_list found;
    yvo_error_t code = yvo_e_ok;
    if (prefix_ && suffix_) {
        const auto prefix = zero_terminated(*prefix_);
        const auto suffix = zero_terminated(*suffix_);
        const auto kind = suffix_count < prefix_count ? 4 : 3;
        code = client::prefix_suffix_get(client_, static_cast<protocol::common::affix_kind>(kind),
                                         {prefix.data(), prefix.size()}, {suffix.data(), suffix.size()},
                                         limit, found, true);
        prefix_.reset();
        suffix_.reset();
    } else if (prefix_ || suffix_) {
        const auto kind =
            prefix_ ? protocol::common::affix_kind::prefix : protocol::common::affix_kind::suffix;
        const auto affix = zero_terminated(prefix_ ? *prefix_ : *suffix_);
        code = client::affix_get(client_, kind, {affix.data(), affix.size()}, limit, found, true);
        (prefix_ ? prefix_ : suffix_).reset();
    } else {
        return tl::unexpected{yvo_e_internal_local};
    }
    if (means_nothing_found(code)) return std::vector<kernel::search_result>{};
    if (client::is_failure(code)) return tl::unexpected{code};
    // A list as long as the limit may have been cut: it never passes as
    // complete.
    if (found.size() > max_cardinality_) return tl::unexpected{refuse_too_many(found.size())};
    std::vector<kernel::search_result> results;
    results.reserve(found.size());
    for (const auto & entry : found.entries())
        results.push_back({yvo::buffer{slice{entry.alias.data(), entry.alias.size()}}, entry.type});
    return results;
}

void find_executor::filter_by_type(find_results & results) const
{
    if (results.entries.empty() || accepted_types_.empty()) return;
    const auto before = results.entries.size();
    std::erase_if(results.entries,
                  [&](const kernel::search_result & entry) { return !accepted_types_.contains(entry.type); });
    log::emit(log::level::debug, "filter by the {} accepted type(s) reduced from {} to {}",
              accepted_types_.size(), before, results.entries.size());
}

void find_executor::filter_by_affix(find_results & results) const
{
    if (prefix_ && !prefix_->empty())
        std::erase_if(results.entries, [&](const kernel::search_result & entry) {
            const auto text = alias_text(entry.alias);
            return text.empty() || !text.starts_with(*prefix_);
        });
    if (suffix_ && !suffix_->empty())
        std::erase_if(results.entries, [&](const kernel::search_result & entry) {
            const auto text = alias_text(entry.alias);
            return text.empty() || !text.ends_with(*suffix_);
        });
}

yvo_error_t find_executor::filter_on_tags(find_results & results)
{
    if (accepted_tags_.empty() && refused_tags_.empty() && qualified_tags_.empty()) return yvo_e_ok;
    const auto before = results.entries.size();
    auto links = get_tag_links(prepared_.token, results.entries, client_, prepared_);
    if (!links) {
        log::emit(log::level::error, "cannot get tag links: {}", client::error_string(links.error()));
        return links.error();
    }
    // The accepted tags, sorted, for the binary searches.
    std::vector<std::string> accepted = accepted_tags_;
    std::sort(accepted.begin(), accepted.end());
    const std::vector<std::string> no_tags;
    std::vector<kernel::search_result> kept;
    kept.reserve(results.entries.size());
    for (auto & entry : results.entries) {
        const auto text = alias_text(entry.alias);
        const auto found = links->find(text);
        // An entry without links (found by an affix) has no tag at all.
        const auto & linked = found == links->end() ? no_tags : found->second;
        std::vector<std::string> tags = linked;
        sort_and_erase_duplicates(tags);
        const auto has = [&](const std::string & tag) {
            return std::binary_search(tags.begin(), tags.end(), tag);
        };
        const bool all_accepted = std::ranges::all_of(accepted_tags_, has);
        const bool any_refused = std::ranges::any_of(refused_tags_, has);
        if (!all_accepted)
            log::emit(log::level::debug,
                      "[{}] (original size: {}) did not match with all accepted tags [{}] ",
                      fmt::join(tags, ", "), linked.size(), fmt::join(accepted_tags_, ","));
        if (any_refused)
            log::emit(log::level::debug, "[{}] (original size: {}) did match with refused tags [{}]",
                      fmt::join(tags, ","), linked.size(), fmt::join(refused_tags_, ", "));
        if (!all_accepted || any_refused) continue;
        if (!qualified_tags_.empty()) {
            for (const auto & [key, table] : prepared_.tables) {
                const bool holds = std::ranges::all_of(qualified_tags_, [&](const qualified_tag & tag) {
                    const bool linked_to_table = std::ranges::any_of(
                        linked, [&](const std::string & link) { return tag.names(link, key.name); });
                    return linked_to_table == tag.accepted;
                });
                if (holds)
                    results.table_entries[key.name].push_back(
                        {yvo::buffer{slice{entry.alias.data(), entry.alias.size()}}, entry.type});
            }
        }
        kept.push_back(std::move(entry));
    }
    results.entries = std::move(kept);
    log::emit(
        log::level::debug,
        "filtering by {} accepted tag(s), {} refused tag(s), and {} qualified tag(s) reduced from {} to {}",
        accepted_tags_.size(), refused_tags_.size(), qualified_tags_.size(), before, results.entries.size());
    return yvo_e_ok;
}

tl::expected<find_results, yvo_error_t> find_executor::run(const find_request & request)
{
    if (recursive_ && request.criteria.size() > 1) {
        prepared_.errors.append_error("Recursive FIND request does not support conjunctions.");
        return tl::unexpected{yvo_e_not_implemented};
    }
    if (const auto code = classify(request); code != yvo_e_ok) return tl::unexpected{code};

    find_results results;
    const auto finish = [&]() -> tl::expected<find_results, yvo_error_t> {
        filter_by_type(results);
        filter_by_affix(results);
        if (const auto code = filter_on_tags(results); code != yvo_e_ok) return tl::unexpected{code};
        return std::move(results);
    };

    const auto tag_count = count_tags();
    if (!tag_count) return tl::unexpected{tag_count.error()};
    log::emit(log::level::debug, "matched {} tags", *tag_count);
    if (*tag_count == 0) return finish();

    std::uint64_t prefix_count = no_limit;
    if (prefix_) {
        const auto counted = count_affix(protocol::common::affix_kind::prefix, *prefix_);
        if (!counted) return tl::unexpected{counted.error()};
        prefix_count = *counted;
        log::emit(log::level::debug, "matched {} prefixes", prefix_count);
        if (prefix_count == 0) return finish();
    }
    std::uint64_t suffix_count = no_limit;
    if (suffix_) {
        const auto counted = count_affix(protocol::common::affix_kind::suffix, *suffix_);
        if (!counted) return tl::unexpected{counted.error()};
        suffix_count = *counted;
        log::emit(log::level::debug, "matched {} suffixes", suffix_count);
        if (suffix_count == 0) return finish();
    }
    const std::uint64_t need = std::min({*tag_count, prefix_count, suffix_count});
    if (max_cardinality_ < need) return tl::unexpected{refuse_too_many(need)};

    auto found = search(*tag_count, prefix_count, suffix_count);
    if (!found) return tl::unexpected{found.error()};
    results.entries = std::move(*found);
    return finish();
}

} // namespace

tl::expected<find_results, yvo_error_t> execute_find(const find_request & request,
                                                     client::node_client_base & client, prerequest & prepared)
{
    find_executor executor{client, prepared, request.recursive};
    return executor.run(request);
}

} // namespace yvo::query
