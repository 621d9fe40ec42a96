#include "soak/entry_model.hpp"

#include <algorithm>

namespace yvo::soak {

entry_model::entry_model()
{
    for (const auto * pool :
         {&integer_entries, &blob_entries, &double_entries, &string_entries, &timestamp_entries})
        for (const auto & entry : *pool)
            values_[entry] = {std::nullopt};
    for (const auto & table : ttl_tables)
        ttls_[table] = {0};
    for (const auto & entry : expiry_entries) {
        values_[entry] = {std::nullopt};
        expiries_[entry] = {{0, 0}};
    }
}

void entry_model::change(const std::string & entry, outcome claimed, const std::set<value> & after)
{
    auto & now = values_[entry];
    if (claimed == outcome::applied) now = after;
    if (claimed == outcome::unknown) now.insert(after.begin(), after.end());
}

void entry_model::put(const std::string & entry, const std::string & written, outcome claimed)
{
    // A put makes an entry that was absent; one that stood refuses it.
    if (claimed == outcome::unknown && !values_[entry].contains(std::nullopt)) return;
    change(entry, claimed, {written});
}

void entry_model::update(const std::string & entry, const std::string & written, outcome claimed)
{
    change(entry, claimed, {written});
}

void entry_model::add(const std::string & entry, std::int64_t delta, outcome claimed)
{
    std::set<value> after;
    for (const auto & held : values_[entry])
        if (held) after.insert(std::to_string(std::stoll(*held) + delta));
    change(entry, claimed, after);
}

void entry_model::rewrite(const std::string & entry, outcome claimed,
                          const std::function<value(const value &)> & after)
{
    std::set<value> made;
    for (const auto & held : values_[entry])
        made.insert(after(held));
    change(entry, claimed, made);
}

void entry_model::keep_only(const std::string & entry, const std::function<bool(const value &)> & kept)
{
    std::set<value> left;
    for (const auto & held : values_[entry])
        if (kept(held)) left.insert(held);
    if (!left.empty()) values_[entry] = std::move(left);
}

void entry_model::set_expiry(const std::string & entry, expiry_span expiry, outcome claimed)
{
    auto & now = expiries_[entry];
    if (claimed == outcome::applied) now = {expiry};
    if (claimed == outcome::unknown) now.insert(expiry);
}

void entry_model::remove(const std::string & entry, outcome claimed)
{
    change(entry, claimed, {std::nullopt});
    for (const auto & tag : soak_tags)
        change_link({entry, tag}, presence::absent, claimed);
}

presence entry_model::link_state(const std::string & target, const std::string & tag) const
{
    const auto found = links_.find({target, tag});
    return found == links_.end() ? presence::absent : found->second;
}

void entry_model::change_link(const link & pair, presence wanted, outcome claimed)
{
    auto & state = links_.try_emplace(pair, presence::absent).first->second;
    if (claimed == outcome::applied) {
        state = wanted;
        half_made_.erase(pair);
    }
    if (claimed == outcome::unknown && state != wanted) state = presence::maybe;
}

void entry_model::note_late_link_writes(const std::string & target, const std::string & message)
{
    // The library's words for a link write a node did not answer in time.
    if (message.find("may still carry them out after the rollback") == std::string::npos) return;
    for (const auto & tag : soak_tags)
        if (link_state(target, tag) == presence::maybe) half_made_.insert({target, tag});
}

void entry_model::attach(const std::string & target, const std::vector<std::string> & tags, outcome claimed)
{
    for (const auto & tag : tags)
        change_link({target, tag}, presence::present, claimed);
}

void entry_model::detach(const std::string & target, const std::vector<std::string> & tags, outcome claimed)
{
    for (const auto & tag : tags)
        change_link({target, tag}, presence::absent, claimed);
}

void entry_model::set_tags(const std::string & target, const std::vector<std::string> & tags, outcome claimed)
{
    for (const auto & tag : soak_tags) {
        const bool wanted = std::find(tags.begin(), tags.end(), tag) != tags.end();
        change_link({target, tag}, wanted ? presence::present : presence::absent, claimed);
    }
}

void entry_model::set_ttl(const std::string & table, std::int64_t seconds, outcome claimed)
{
    auto & now = ttls_[table];
    if (claimed == outcome::applied) now = {seconds};
    if (claimed == outcome::unknown) now.insert(seconds);
}

} // namespace yvo::soak
