#pragma once

// What the tables, their added columns and the users hold, as the answers
// the soak received claim: a success was applied once, a failure not at
// all, an answer that says the outcome is unknown or partial once or not at
// all. Where an answer leaves a choice, the model keeps every value a row
// may hold; reading the cluster back then settles it.
//
// Every row names the operation that wrote it: its id is the operation's
// number times 1000 plus the row's place in it, and it lies at its own
// second, so that a row read back can be traced to its statement.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace yvo::soak {

constexpr std::int64_t first_second = 1'700'000'000;
constexpr std::int64_t rows_per_operation = 1'000;
// The span of time one operation's rows lie in: the tables' shards are ten
// seconds, so the rows of one statement reach several shards and nodes.
constexpr std::int64_t seconds_per_operation = 60;
constexpr std::int64_t seconds_between_rows = 7;

inline std::int64_t row_id(std::uint64_t operation, std::int64_t place)
{
    return static_cast<std::int64_t>(operation) * rows_per_operation + place;
}
inline std::int64_t row_second(std::uint64_t operation, std::int64_t place)
{
    return first_second + static_cast<std::int64_t>(operation) * seconds_per_operation +
           place * seconds_between_rows;
}
inline std::uint64_t writer_of(std::int64_t id)
{
    return static_cast<std::uint64_t>(id / rows_per_operation);
}

enum class presence : std::uint8_t
{
    present,
    absent,
    maybe,
};

// What an answer claims of the change its statement asked for.
enum class outcome : std::uint8_t
{
    applied,
    not_applied,
    unknown,
};

const char * outcome_text(outcome claimed);

struct model_row
{
    std::int64_t second = 0;
    presence state = presence::absent;
    // The values column u may hold.
    std::set<std::int64_t> u;
};

// [from, to) in seconds.
struct second_range
{
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool holds(std::int64_t second) const noexcept { return second >= from && second < to; }
};

struct model_table
{
    presence existence = presence::absent;
    std::map<std::int64_t, model_row> rows;
    // Columns ALTER TABLE added beside $timestamp, v and u.
    std::map<std::string, presence> added_columns;
    // The tags CREATE TABLE ... WITH TAGS gave the table, and those of them
    // its answer named as missing: a table made is read back with every
    // other one attached.
    std::set<std::string> tags;
    std::set<std::string> tags_named_missing;
    // The times to live, in seconds, that SET TTL may have left it: one once
    // an answer said it set one, more after answers that leave it unknown;
    // empty while no answer said (it keeps the one it was made with).
    std::set<std::int64_t> ttls;
};

// A row as a read gave it.
struct seen_row
{
    std::int64_t second = 0;
    std::int64_t id = 0;
    std::int64_t u = 0;
};

// What the cluster holds of one table, read back.
struct seen_table
{
    bool exists = false;
    // Whether the read listed the table's columns (a read back does; a
    // SELECT of v and u does not).
    bool columns_listed = false;
    std::vector<std::string> added_columns;
    std::vector<seen_row> rows;
};

class table_model
{
  public:
    model_table & table(const std::string & name) { return tables_[name]; }
    const std::map<std::string, model_table> & tables() const noexcept { return tables_; }
    std::map<std::string, presence> & users() noexcept { return users_; }
    const std::map<std::string, presence> & users() const noexcept { return users_; }

    // New rows (with their possible u values) as `claimed`; a row given as
    // maybe (copied from a row that may be absent) stays so when applied.
    void add_rows(const std::string & name, const std::vector<std::pair<std::int64_t, model_row>> & rows,
                  outcome claimed);
    void update_rows(const std::string & name, second_range range, std::int64_t delta, outcome claimed);
    void remove_rows(const std::string & name, second_range range, outcome claimed);
    void create_table(const std::string & name, outcome claimed);
    void drop_table(const std::string & name, outcome claimed);
    // After a purge: no table, and no grant on one; the users stay.
    void forget_tables()
    {
        tables_.clear();
        grants_.clear();
    }
    // SET TTL of a table made with rows, `seconds`: `set` when the answer
    // said the time to live is set (a success, or a partial answer whose
    // rows are not all moved yet).
    void set_ttl(const std::string & name, std::int64_t seconds, bool set, outcome claimed);
    // What the read back found.
    void settle_ttl(const std::string & name, std::int64_t seconds) { tables_[name].ttls = {seconds}; }
    void add_column(const std::string & name, const std::string & column, outcome claimed);
    void drop_column(const std::string & name, const std::string & column, outcome claimed);
    void rename_column(const std::string & name, const std::string & from, const std::string & to,
                       outcome claimed);
    // A creation WITH TAGS that `claimed`: the tags it asked for, and those
    // of them its message named as missing.
    void create_table_with_tags(const std::string & name, outcome claimed, const std::set<std::string> & tags,
                                const std::set<std::string> & named_missing);
    void set_user(const std::string & name, bool made, outcome claimed);
    // Whether the user holds SELECT and INSERT on the table, as GRANT
    // (`granted`) and REVOKE claim. A table or user dropped forgets its
    // grants: a later one of the same name starts unknown, and is not
    // checked until a GRANT or REVOKE says what it holds.
    void set_grant(const std::string & table, const std::string & user, bool granted, outcome claimed);
    using grant_key = std::pair<std::string, std::string>;
    const std::map<grant_key, presence> & grants() const noexcept { return grants_; }
    // Takes the privileges read back as the truth where the model left a
    // choice.
    void settle_grant(const grant_key & key, bool held)
    {
        grants_[key] = held ? presence::present : presence::absent;
    }

    // The ways a read of `seen` differs from the model: `whole` when the read
    // must hold every row the model holds (a successful read, a read back
    // once the faults ended), false for a read that may lack the rows of a
    // node that failed. Each line names the row, the operation that wrote
    // it and what was expected.
    std::vector<std::string> differences(const std::string & name, const seen_table & seen, bool whole) const;
    // Takes what was read back as the truth where the model left a choice.
    void settle(const std::string & name, const seen_table & seen);
    // `registered`: the users some node holds; `everywhere`: those every
    // node holds. A user some nodes hold and others not (a partial drop)
    // stays a user that may or may not be there.
    void settle_users(const std::set<std::string> & registered, const std::set<std::string> & everywhere);

  private:
    std::map<std::string, model_table> tables_;
    std::map<std::string, presence> users_;
    std::map<grant_key, presence> grants_;
};

} // namespace yvo::soak
