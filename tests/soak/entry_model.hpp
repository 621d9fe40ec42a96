#pragma once

// What the soak's single entries, tag links and times to live hold, as the
// answers claim: a success was applied once, a failure not at all, an
// answer that says the outcome is unknown once or not at all. Where an
// answer leaves a choice, the model keeps every value an entry may hold;
// reading the cluster back settles it.

#include "soak/model.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yvo::soak {

// The integer entries, the blob entries, the tags and the tables whose time
// to live the soak changes (they hold no rows, which a time to live would
// read under other bucket names).
inline const std::vector<std::string> integer_entries = {"si0", "si1", "si2"};
inline const std::vector<std::string> blob_entries = {"sb0", "sb1", "sb2"};
inline const std::vector<std::string> soak_tags = {"sg0", "sg1", "sg2"};
// The entries only the PUT statement writes (a double, a string, a time),
// which start absent and are read back through LOOKUP.
inline const std::vector<std::string> double_entries = {"sd0", "sd1"};
inline const std::vector<std::string> string_entries = {"ss0", "ss1"};
inline const std::vector<std::string> timestamp_entries = {"sts0", "sts1"};
inline const std::vector<std::string> ttl_tables = {"st0", "st1"};
// The blobs only the expiry calls change, made as a run starts.
inline const std::vector<std::string> expiry_entries = {"sx0", "sx1"};

// An expiry an entry may hold, in milliseconds since the epoch: one time,
// or any within [from, to] (a time from now, set while a call ran).
struct expiry_span
{
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool holds(std::int64_t ms) const noexcept { return ms >= from && ms <= to; }
    bool operator<(const expiry_span & other) const noexcept
    {
        return from != other.from ? from < other.from : to < other.to;
    }
};

// "'c12'", a value as the soak's messages show it; "absent".
inline std::string shown_value(const std::optional<std::string> & held)
{
    return held ? "'" + *held + "'" : "absent";
}

// Whether a read of an entry's bytes that gave `read` may be a read of one
// of `values`: that value, or that value with one byte more, the test
// node's extra content byte, which a read of opaque bytes cannot tell from
// a longer content.
inline bool may_have_read(const std::set<std::optional<std::string>> & values,
                          const std::optional<std::string> & read)
{
    if (values.contains(read)) return true;
    return read && !read->empty() && read->back() == '\x01' &&
           values.contains(read->substr(0, read->size() - 1));
}

class entry_model
{
  public:
    // A value an entry may hold; none: absent.
    using value = std::optional<std::string>;
    using link = std::pair<std::string, std::string>;

    entry_model();

    const std::set<value> & values(const std::string & entry) const { return values_.at(entry); }
    void put(const std::string & entry, const std::string & written, outcome claimed);
    void update(const std::string & entry, const std::string & written, outcome claimed);
    void add(const std::string & entry, std::int64_t delta, outcome claimed);
    // Each value the entry may hold becomes what `after` makes of it (none:
    // the entry is gone), as `claimed`.
    void rewrite(const std::string & entry, outcome claimed,
                 const std::function<value(const value &)> & after);
    // The entry holds one of the values it may hold that `kept` accepts; all
    // of them stay when it accepts none.
    void keep_only(const std::string & entry, const std::function<bool(const value &)> & kept);
    // The entry goes with its tag links.
    void remove(const std::string & entry, outcome claimed);

    presence link_state(const std::string & target, const std::string & tag) const;
    void attach(const std::string & target, const std::vector<std::string> & tags, outcome claimed);
    void detach(const std::string & target, const std::vector<std::string> & tags, outcome claimed);
    // The target carries exactly `tags` of soak_tags.
    void set_tags(const std::string & target, const std::vector<std::string> & tags, outcome claimed);

    // After a tag change of `target` answered `message`: when it says that
    // a node may carry link writes out after the rollback, each link of the
    // target left as may be may stay half made, whatever rollback the
    // handle still keeps, until the read back finds it whole or a change
    // of it is applied.
    void note_late_link_writes(const std::string & target, const std::string & message);
    bool may_stay_half(const link & pair) const { return half_made_.contains(pair); }

    const std::set<expiry_span> & expiries(const std::string & entry) const { return expiries_.at(entry); }
    void set_expiry(const std::string & entry, expiry_span expiry, outcome claimed);
    void settle_expiry(const std::string & entry, std::int64_t ms) { expiries_[entry] = {{ms, ms}}; }

    const std::set<std::int64_t> & ttls(const std::string & table) const { return ttls_.at(table); }
    void set_ttl(const std::string & table, std::int64_t seconds, outcome claimed);

    // What the read back found, as the truth where the model left a choice.
    void settle_value(const std::string & entry, const value & read) { values_[entry] = {read}; }
    void settle_link(const link & pair, bool carried)
    {
        links_[pair] = carried ? presence::present : presence::absent;
        half_made_.erase(pair);
    }
    void settle_ttl(const std::string & table, std::int64_t seconds) { ttls_[table] = {seconds}; }

  private:
    void change(const std::string & entry, outcome claimed, const std::set<value> & after);
    void change_link(const link & pair, presence wanted, outcome claimed);

    std::map<std::string, std::set<value>> values_;
    std::map<link, presence> links_;
    std::set<link> half_made_;
    std::map<std::string, std::set<std::int64_t>> ttls_;
    std::map<std::string, std::set<expiry_span>> expiries_;
};

} // namespace yvo::soak
