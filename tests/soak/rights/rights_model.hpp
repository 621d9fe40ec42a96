#pragma once

// A model of the privileges a secured test node checks, written from the
// node's README ("Privileges"): who holds what on a table, a single entry or
// a tag, which statement or call a user may make, and what it leaves. What
// an entry of any kind inherits is what the tags it carries hand down now
// (their own sets and what they inherit from the tags on themselves, one
// set a user, DENIED standing alone), so that a grant or a revoke on a tag
// reaches every entry below it, through the tags it marks, and no other.
// The road draws no link that would make a tag hand down to itself.
//
// Single entries carry lists of their own (their maker holds them), a
// table's reserved entries change with the table's ALTER, and the
// administration needs SYSTEM of the user's own.
//
// The model predicts each step's answer and the state after it; the road
// (rights_road.hpp) runs the step on the nodes and compares both.

#include <yvo/error.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace yvo::soak::rights {

// The users of the road: two of the nodes' configuration, the administrator
// (a superuser) and weak (uid 30, SELECT of its own), and two users made by
// CREATE USER, whom the administrator, or the other of them, may drop and
// make again.
inline const std::vector<std::string> configured_users = {"admin", "weak"};
inline const std::vector<std::string> made_users = {"bob", "carol"};
inline constexpr std::uint32_t weak_uid = 30;
// The last also has a SYMBOL column of the symbol table symbol_table, whose
// first string is symbol_text.
inline const std::vector<std::string> tables = {"t0", "t1", "sy0"};
inline constexpr const char * symbol_table_owner = "sy0";
inline constexpr const char * symbol_table = "sy_names";
inline constexpr const char * symbol_text = "alpha";
inline const std::vector<std::string> tags = {"a", "b"};
// Single entries (blobs): the first is the administrator's from the start,
// the others whoever makes them.
inline const std::vector<std::string> entries = {"ea", "eb", "ec"};
// The prefix that lists the entries, and no table, tag or link.
inline constexpr const char * entry_prefix = "e";
// A table that does not exist, whose reserved names are the administrator's.
inline constexpr const char * missing_table = "gone";

using uid = std::uint32_t;
// uid -> the set granted there (a table's or a tag's own grants).
using grants = std::map<uid, std::uint64_t>;

enum class step_kind : std::uint8_t
{
    grant,
    revoke,
    attach,
    detach,
    set_tags,
    set_tags_fast,
    remove_tag,
    detach_tag,
    own_privileges,
    select,
    // CREATE USER of a configured user's name, always refused.
    create_user,
    // DROP USER of a made user, then CREATE USER of its name with a new key
    // (and `uid`, or none): its old session stays open, refused. By the
    // administrator or by the other made user; a user made again that the
    // second statement refuses (its uid holds grants its maker lacks) is
    // made again by the administrator under its uid.
    remake_user,
    // A SELECT on the session a dropped user left open.
    stale_select,
    // A single entry made (yvo_blob_put), read, replaced or made
    // (yvo_blob_update), removed (yvo_remove), and the entries listed by
    // their prefix (yvo_prefix_get).
    entry_put,
    entry_read,
    entry_update,
    entry_remove,
    entry_list,
    // A write of a table's move marker ("..ts.<table>.bkt.moving"), sent as a
    // client that skips the library's refusal of reserved names sends it.
    reserved_write,
    // One of the administration calls (`variant`: an admin_call).
    admin_call,
    // SHOW GRANTS on a table, a tag or an entry.
    show_grants,
    // A backup of node 1 into a folder everyone writes into, where another
    // local user planted what `variant` says (test::plant).
    backup,
    // CREATE TABLE of a table of `who`'s own with a column naming
    // symbol_table, which symbol_table_owner names; once made, `who`
    // rewrites symbol_text's string in place, and the administrator drops the
    // table.
    name_symbol_table,
    // The two steps of `at_once` run at the same time on handles of their
    // own: a grant or a revoke, and a change of links.
    at_once,
};

enum class admin_call : std::uint8_t
{
    trim_all,
    compact,
    purge_cache,
    show_users,
    purge_all,
};
inline constexpr std::uint8_t admin_call_count = 5;

inline constexpr std::uint32_t no_uid = 0xFFFFFFFF;

struct step
{
    step_kind kind = step_kind::select;
    std::string who;
    // A table, a single entry or a tag (the entry whose list or links
    // change), or the tag.
    std::string target;
    std::string tag;
    // For grant, revoke, own_privileges, create_user and remake_user.
    std::string user;
    std::uint64_t privileges = 0;
    // For create_user.
    bool superuser = false;
    // For remake_user: the uid asked for, or no_uid.
    std::uint32_t uid = no_uid;
    // For the tag lists.
    std::vector<std::string> list;
    // For admin_call and backup.
    std::uint8_t variant = 0;
    // What entry_put and entry_update write.
    std::string content;
    // For at_once: the grant or revoke, then the change of links.
    std::vector<step> at_once{};

    // "bob: GRANT SELECT ON t0 TO carol".
    std::string text() const;
};

// The answer the model gives a step; `predicted` false for a step whose
// answer the rules leave open, which the road does not draw.
struct prediction
{
    bool predicted = true;
    yvo_error_t code = yvo_e_ok;
    // An answer as true as `code`: a dropped user's handle that has to open
    // a new connection is refused its login.
    std::optional<yvo_error_t> or_code{};

    bool accepts(yvo_error_t answered) const noexcept { return answered == code || answered == or_code; }
};

class rights_model
{
  public:
    rights_model();

    prediction predict(const step & one) const;
    // Applies the step as its answer says (`code`, which the road checked
    // against predict).
    void apply(const step & one, yvo_error_t code);

    // What the nodes must hold.
    const grants & table_grants(const std::string & table) const { return tables_.at(table); }
    // Per uid, what a table, single entry or tag inherits from the tags it
    // carries.
    grants inherited(const std::string & entry) const;
    // The tag's grants, or none when the tag does not exist; `maybe` when a
    // refused fast form may have left its root.
    std::optional<grants> tag_grants(const std::string & tag) const;
    bool tag_maybe(const std::string & tag) const { return maybe_.contains(tag); }
    // The tags an entry of any kind carries, and the entries a tag marks.
    std::set<std::string> tags_of(const std::string & entry) const;
    std::set<std::string> entries_of(const std::string & tag) const;
    // The entry's grants and content, or none when it does not exist.
    std::optional<grants> entry_grants(const std::string & entry) const;
    std::optional<std::string> entry_content(const std::string & entry) const;
    // The entries a listing by `who` answers: those it may read.
    std::vector<std::string> readable_entries(const std::string & who) const;

    // What the read back found of a tag the model holds as "maybe".
    void settle_tag(const std::string & tag, bool exists);

    // Whether `who` may write onto `entry`, and onto every entry below it,
    // what `tag` hands down now: a change of the links of `entry` beside a
    // GRANT on `tag` then settles whatever the GRANT gave.
    bool may_settle(const std::string & who, const std::string & entry, const std::string & tag) const;
    // Whether `change`, a GRANT or REVOKE on a tag that `link` puts on an
    // entry, is refused when checked in the moment the link stands but what
    // the tag hands down there is not written yet: the link goes in before
    // the copy of the tag's list, so the check of every entry below the tag
    // may meet the entry with only its own rights.
    bool refused_before_hand_down(const step & change, const step & link) const;
    // Whether `link`, an ATTACH of the tag that `change` (a GRANT or REVOKE)
    // is made on, to an entry the tag reaches already, may be refused when
    // it reads the tag's changed list before the change's hand-down reached
    // the entry: the linker then holds there only what the tag handed down
    // before, and may not write the list that the hand-down brings.
    bool refused_amid_hand_down(const step & change, const step & link) const;

    // The uid a remake_user step gives its user.
    uid remade_uid(const step & one) const;
    // Whether `who` may change a string symbol_table holds, once a table of
    // its own names it too: UPDATE on every table that names it.
    bool rewrites_symbols(const std::string & who) const;
    uid uid_of(const std::string & user) const { return users_.at(user).id; }

  private:
    struct user_state
    {
        uid id = 0;
        bool superuser = false;
        std::uint64_t own = 0;
        // Of the nodes' configuration: its name is taken for good.
        bool configured = false;
    };

    std::uint64_t rights(const std::string & who, const grants * granted, const grants * inherited) const;
    // What `who` holds on a table, a single entry or a tag: what is granted
    // there and what its tags hand down.
    std::uint64_t on(const std::string & who, const std::string & entry) const;
    // The list granted on a table, a single entry or a tag; null for an
    // entry or tag that does not exist.
    const grants * granted_on(const std::string & entry) const;
    bool exists(const std::string & entry) const;
    // The entries below a tag: those it marks, and those below each tag
    // among them.
    std::vector<std::string> below(const std::string & tag) const;
    // Whether linking `tag` onto `entry` makes a tag hand down to itself.
    bool closes_a_loop(const std::string & tag, const std::string & entry) const;
    // The change of links of `one` (attach, detach, the tag lists), after
    // its checks on the entry itself gave `there`: a change of what a tag
    // hands down, written onto it (`written`, with `given`), is checked on
    // every entry below it too, as a grant on it is, for `given` and for
    // what the entry then comes to inherit (newly_inherited_below).
    prediction checked_below(const step & one, prediction there, std::uint64_t given, bool written) const;
    // Per entry below the tag whose links `one` changes, what it comes to
    // inherit once the change is made that it does not inherit now, every
    // user's flags together, DENIED left out: a DENIED taken off the tag
    // hands back below it what it covered there, which `given` does not
    // show.
    std::map<std::string, std::uint64_t> newly_inherited_below(const step & one) const;
    // Whether taking the tags of `leaving` off an entry, those of `staying`
    // carried after, withdraws anything from it.
    bool withdraws(const std::vector<std::string> & leaving, const std::vector<std::string> & staying) const;
    // SYSTEM among the user's own privileges.
    bool administers(const std::string & who) const;
    prediction predict_entry(const step & one) const;
    // What a tag hands down to one user: its own set and what it inherits.
    std::uint64_t handed_by(const std::string & tag, uid user) const;
    // What the tags of `tags` hand down to one user together.
    std::uint64_t handed_by_each(const std::vector<std::string> & tags, uid user) const;
    // Every set the tag hands down, of any user.
    std::uint64_t handed_by_any(const std::string & tag) const;
    // The tags that mark `entry`.
    std::vector<std::string> marking(const std::string & entry) const;
    std::vector<std::string> marked(const std::string & tag) const;
    // The privileges that taking `leaving` off `entry` hands back, the tags
    // of `staying` carried after: per user whose DENIED goes, what the tags
    // left give.
    std::uint64_t handed_back(const std::vector<std::string> & leaving,
                              const std::vector<std::string> & staying) const;
    grants inherited_within(const std::string & entry, int depth) const;
    bool superuser_uid(uid user) const;
    // Whether `who` holds every grant the lists keep for `user` (a uid
    // denied somewhere hands nothing on there).
    bool holds_grants_of(const std::string & who, uid user) const;
    // Whether `who` may drop a made user.
    bool manages_users(const std::string & who) const;
    prediction predict_list(const step & one) const;

    std::map<std::string, user_state> users_;
    std::map<std::string, grants> tables_;
    std::map<std::string, grants> tags_;
    std::set<std::string> maybe_;
    std::set<std::pair<std::string, std::string>> links_; // (tag, entry of any kind)
    std::map<std::string, grants> entries_;
    std::map<std::string, std::string> contents_;
};

// The flags the road grants and revokes, by their statement names.
const std::vector<std::pair<const char *, std::uint64_t>> & drawn_privileges();
// Those, and USER_MANAGE and SYSTEM, which only users' own sets hold.
inline constexpr std::uint64_t user_manage_flag = 0x400;
inline constexpr std::uint64_t system_flag = 0x800;
std::string privileges_text(std::uint64_t set);

} // namespace yvo::soak::rights
