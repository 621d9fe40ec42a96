#include "auth/users.hpp"

#include "auth/builtin_user.hpp"
#include "auth/file_io.hpp"
#include "auth/file_replace.hpp"
#include "auth/user_records_json.hpp"
#include "crypto/key_pair.hpp"
#include "log/emit.hpp"
#include "util/json/text.hpp"
#include "util/sys/file_replacement.hpp"

#include <algorithm>
#include <cstring>

namespace yvo::auth {

namespace {

constexpr std::size_t max_name_bytes = 120;
// Records keep only the low 20 bits of a privilege set.
constexpr std::uint64_t kept_privilege_bits = 0xFFFFF;

bool acceptable_identity(const json_user_public_info & user) noexcept
{
    if (user.username.empty() || user.username.size() > max_name_bytes) return false;
    if (user.uid == no_uid) return false;
    return user.uid != builtin_uid || user.username == builtin_user_name();
}

privilege normalised(privilege set) noexcept
{
    if ((bits(set) & bits(privilege::DENIED)) != 0) return privilege::DENIED;
    return privilege{bits(set) & kept_privilege_bits};
}

// Parses and converts a user configuration text; `logged` also reports the
// failures the way an upload does.
boost::system::error_code read_configuration(std::string_view text, json_user_list & list, bool logged)
{
    boost::json::value document;
    if (const auto parse_error = json::parse(text, document).first) {
        if (logged) log::emit(log::level::error, "cannot parse config file");
        return parse_error;
    }
    if (const auto error = read_user_list(document, list)) return error;
    if (list.users.empty()) {
        if (logged) log::emit(log::level::error, "cannot use user config file with no users");
        return invalid_user_argument();
    }
    return {};
}

// The public key in the key pair's text form, or its error.
boost::system::error_code public_key_text(const user_public_info & user, std::string & text)
{
    crypto::key_pair key;
    if (const auto error = key.load_public_key(user.public_key.data(), user.public_key.size())) return error;
    text = key.ascii_public_key();
    return {};
}

json_user_public_info listed(const user_public_info & user)
{
    return {user.uid, user.username, user.superuser, user.disabled, user.default_privileges, {}};
}

} // namespace

boost::system::error_code invalid_user_argument() noexcept
{
    return make_error_code(boost::system::errc::invalid_argument);
}

boost::system::error_code users::load(std::string_view text)
{
    json_user_list list;
    if (const auto error = read_configuration(text, list, false)) return error;
    return add_users(list);
}

boost::system::error_code users::add_users(const json_user_list & list)
{
    {
        const std::unique_lock lock{mutex_};
        table_.reserve(table_.size() + list.users.size());
    }
    for (const auto & user : list.users) {
        if (const auto error = add_user(user)) return error;
    }
    return {};
}

boost::system::error_code users::load_file(const std::filesystem::path & path)
{
    std::string text;
    if (const auto error = io::read_file_into_string(path, text)) return error;
    return load(text);
}

boost::system::error_code users::reload(const std::filesystem::path & path)
{
    const std::lock_guard command{command_mutex_};
    users fresh;
    if (const auto error = fresh.load_file(path)) return error;
    install(fresh);
    return {};
}

void users::install(users & fresh)
{
    {
        const std::shared_lock lock{mutex_};
        const auto found = names_.find(builtin_user_name());
        if (found != names_.end() && found->second != no_uid) {
            const auto builtin = table_.find(found->second);
            if (builtin != table_.end()) fresh.add_user(user_public_info{builtin->second});
        }
    }
    log::emit(log::level::info, "reloading the user configuration file");
    const std::unique_lock lock{mutex_};
    names_.swap(fresh.names_);
    table_.swap(fresh.table_);
}

boost::system::error_code users::upload(const std::filesystem::path & path, std::string_view text)
{
    json_user_list list;
    if (const auto error = read_configuration(text, list, true)) return error;
    const std::lock_guard command{command_mutex_};
    users fresh;
    if (const auto error = fresh.add_users(list)) return error;
    // A link at the path would be replaced rather than written through, and
    // a folder or a device cannot take the file's place: either way the
    // users would live in memory only, to be replaced by the old file's at
    // the next reload. Nothing changes unless the file is written.
    if (const sys::file_refusal refused = sys::check_replacement_target(path, false)) {
        log::emit(log::level::warning, "cannot write user config file {}: {}", path.string(),
                  refused.reason());
        return {refused.stands_for(), boost::system::system_category()};
    }
    if (const auto error = io::replace_file(path, text)) return error;
    install(fresh);
    return {};
}

json_user_list users::get_user_list() const
{
    json_user_list list;
    const std::shared_lock lock{mutex_};
    list.users.reserve(table_.size());
    for (const auto & [uid, user] : table_) {
        if (uid == builtin_uid) continue;
        auto & entry = list.users.emplace_back(listed(user));
        if (const auto error = public_key_text(user, entry.public_key)) {
            log::emit(log::level::error, "cannot load public key for user {}: {}", user.username,
                      error.message());
            return {};
        }
    }
    return list;
}

json_user_list users::get_user_list(const names & selected) const
{
    json_user_list list;
    const std::shared_lock lock{mutex_};
    list.users.reserve(selected.empty() ? table_.size() : std::min(selected.size(), table_.size()));
    for (const auto & [uid, user] : table_) {
        if (uid == builtin_uid) continue;
        if (!selected.empty() && !selected.contains(user.username)) continue;
        list.users.push_back(listed(user));
    }
    return list;
}

bool users::holds_uid(uid_t uid) const
{
    const std::shared_lock lock{mutex_};
    return table_.contains(uid);
}

boost::system::error_code users::add_user(const json_user_public_info & user)
{
    if (!acceptable_identity(user) || holds_uid(user.uid)) return invalid_user_argument();
    crypto::key_pair key;
    if (const auto error = key.load_public_key(user.public_key)) return error;
    user_public_info record{
        user.uid, user.username, user.superuser, user.disabled, normalised(user.default_privileges), {}};
    std::memcpy(record.public_key.data(), key.public_key.data(), record.public_key.size());
    // Looked up again with the insertion, so that of two threads adding the
    // same uid the second is told it was refused.
    const std::unique_lock lock{mutex_};
    if (table_.contains(record.uid)) return invalid_user_argument();
    insert(std::move(record));
    return {};
}

void users::add_user(user_public_info && user)
{
    const std::unique_lock lock{mutex_};
    insert(std::move(user));
}

void users::insert(user_public_info && user)
{
    const uid_t uid = user.uid;
    names_.emplace(user.username, uid);
    table_.emplace(uid, std::move(user));
}

user_public_info users::find_user(uid_t uid) const
{
    const std::shared_lock lock{mutex_};
    const auto found = table_.find(uid);
    return found == table_.end() ? user_public_info{} : found->second;
}

} // namespace yvo::auth
