#pragma once

#include "auth/user_records.hpp"
#include "records/entries/privilege.hpp"
#include "records/entries/uid.hpp"
#include "util/integer_hasher.hpp"
#include "util/string_hasher.hpp"

#include <boost/system/error_code.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <concepts>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace yvo::auth {

// What the registry and its commands answer to a user, a list or an argument
// that breaks their rules.
boost::system::error_code invalid_user_argument() noexcept;

// The users of a user configuration file, by name and by uid. Loading adds
// to the registry, reloading replaces its content in one swap; a record is
// never removed alone. Both indexes keep the first entry for a key. Any
// thread may call any member.
//
// The commands (add, drop and alter users, save a list) rewrite the file from
// the registry's list and reload from it. They run one at a time per
// registry, and the file they write is checked to load before it replaces the
// live one; the previous file is kept as a time-stamped backup.
class users
{
  public:
    using names = std::set<std::string>;

    // Adds the users of a user configuration text: its parse or conversion
    // error, generic "invalid argument" for no users, or the first record's
    // refusal (the records before it stay).
    boost::system::error_code load(std::string_view text);

    // Adds the users of a file; its read error is returned unchanged. (A
    // template only so that a text literal picks the overload above.)
    template <std::same_as<std::filesystem::path> Path> boost::system::error_code load(const Path & path)
    {
        return load_file(path);
    }

    // Replaces the content with the users of a file, keeping the built-in
    // user; a failure leaves the content as it was.
    boost::system::error_code reload(const std::filesystem::path & path);

    // Checks that `text` is a user configuration that loads, writes it to
    // `path` and makes it the content. Nothing is written when it does not load.
    boost::system::error_code upload(const std::filesystem::path & path, std::string_view text);

    // Every user but the built-in one, with public keys in text form; empty
    // (and logged) if a key cannot be put in text form.
    json_user_list get_user_list() const;

    // The users named in `selected` (every user when empty) but the built-in
    // one, with empty public key texts.
    json_user_list get_user_list(const names & selected) const;

    // Checks one record and adds it: generic "invalid argument" for an empty
    // name or one over 120 bytes, no uid, uid 0 under another name than the
    // built-in user's, or a uid already registered; the key decoder's error
    // for a public key text that does not decode. DENIED keeps no other flag;
    // other sets keep their low 20 bits.
    boost::system::error_code add_user(const json_user_public_info & user);

    // Adds a record without checks; a name or uid already present keeps its entry.
    void add_user(user_public_info && user);

    // A copy of the user with that uid, or an empty record.
    user_public_info find_user(uid_t uid) const;

    // Writes `list` to `path`, keeping the previous file as a backup in
    // `backup_directory` (created when missing; empty: the working folder).
    // Generic "invalid argument" when the backup folder is another kind of
    // file, the list's own refusal when it would not load, or the write's
    // error; in each case `path` keeps its content. A missing `path`, and a
    // backup that cannot be made, raise std::filesystem::filesystem_error.
    boost::system::error_code save_user_list(const std::filesystem::path & path,
                                             const std::filesystem::path & backup_directory,
                                             const json_user_list & list);

    // Adds a user; uid no_uid asks for the smallest free uid from 100 to 10000.
    boost::system::error_code add_user_cmd(const std::filesystem::path & path,
                                           const std::filesystem::path & backup_directory,
                                           const json_user_public_info & user);

    // Removes the named users; the last user cannot be removed.
    boost::system::error_code drop_user_cmd(const std::filesystem::path & path,
                                            const std::filesystem::path & backup_directory,
                                            const names & selected);

    // Changes the named users: the given flags, and the privileges (unless 0)
    // by `command`. A change that leaves DENIED with another flag is refused.
    boost::system::error_code alter_user_cmd(const std::filesystem::path & path,
                                             const std::filesystem::path & backup_directory,
                                             const names & selected, user_privileges_cmd command,
                                             privilege privileges, std::optional<bool> disabled,
                                             std::optional<bool> superuser);

  private:
    using name_index =
        boost::unordered_flat_map<std::string, uid_t, tools::string_hasher, tools::string_equal_to>;
    using user_table = boost::unordered_flat_map<uid_t, user_public_info, tools::integer_hasher>;

    boost::system::error_code load_file(const std::filesystem::path & path);
    // The validating add_user of every record, in order, up to the first refusal.
    boost::system::error_code add_users(const json_user_list & list);
    bool holds_uid(uid_t uid) const;
    // Both indexes, each only when its key is new; the caller holds the lock.
    void insert(user_public_info && user);

    // Makes `fresh`'s users the content, with the built-in user carried over.
    void install(users & fresh);

    // Checks that `list` loads (into `fresh`), then writes it with a backup.
    boost::system::error_code store(const std::filesystem::path & path,
                                    const std::filesystem::path & backup_directory,
                                    const json_user_list & list, users & fresh);

    // store, then install: the end of every command.
    boost::system::error_code commit(const std::filesystem::path & path,
                                     const std::filesystem::path & backup_directory,
                                     const json_user_list & list);

    mutable std::shared_mutex mutex_;
    name_index names_;
    user_table table_;

    // Held for a whole command, so that none rewrites the file from a list
    // that another is about to replace.
    std::mutex command_mutex_;
};

} // namespace yvo::auth
