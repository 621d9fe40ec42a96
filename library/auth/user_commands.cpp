// The commands that rewrite the user configuration file: each changes the
// registry's list, writes it with a backup of the previous file and makes it
// the registry's content.

#include "auth/file_replace.hpp"
#include "auth/user_records_json.hpp"
#include "auth/users.hpp"
#include "log/emit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace yvo::auth {

namespace {

namespace fs = std::filesystem;

// The smallest uid from 100 to 10000 that no listed user holds.
std::optional<uid_t> free_uid(const json_user_list & list)
{
    std::vector<uid_t> taken;
    taken.reserve(list.users.size());
    for (const auto & user : list.users)
        taken.push_back(user.uid);
    return smallest_free_uid(std::move(taken));
}

json_user_public_info * find_listed(json_user_list & list, const std::string & name)
{
    const auto found = std::ranges::find(list.users, name, &json_user_public_info::username);
    return found == list.users.end() ? nullptr : &*found;
}

privilege changed_privileges(privilege held, user_privileges_cmd command, privilege given) noexcept
{
    switch (command) {
    case user_privileges_cmd::ADD:
        return held | given;
    case user_privileges_cmd::DROP:
        return held & ~given;
    case user_privileges_cmd::SET:
        return given;
    }
    return held;
}

// Checks the backup folder, making it when missing: false (logged) when it
// is another kind of file.
bool backup_directory_ready(const fs::path & directory)
{
    if (directory.empty()) return true;
    if (fs::exists(directory)) {
        if (fs::is_directory(directory)) return true;
        log::emit(log::level::error, "backup path not a directory{}", directory.string());
        return false;
    }
    fs::create_directories(directory);
    return true;
}

// The file's name with the wall-clock time in nanoseconds, in the backup folder.
fs::path backup_path(const fs::path & path, const fs::path & directory)
{
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const fs::path name = fmt::format("{}-{}.bak", path.filename().string(), now.count());
    return directory.empty() ? name : directory / name;
}

} // namespace

boost::system::error_code users::store(const fs::path & path, const fs::path & backup_directory,
                                       const json_user_list & list, users & fresh)
{
    const std::string text = render_user_list(list);
    // A file that would not load must not replace one that does.
    if (const auto error = fresh.load(text)) return error;
    if (!backup_directory_ready(backup_directory)) return invalid_user_argument();
    // A copy, so that the live file stays in place until the new one is
    // renamed over it; private to its owner like the file itself, and never
    // of what a link planted at the path points to.
    io::copy_file_private(path, backup_path(path, backup_directory));
    return io::replace_file(path, text);
}

boost::system::error_code users::commit(const fs::path & path, const fs::path & backup_directory,
                                        const json_user_list & list)
{
    users fresh;
    if (const auto error = store(path, backup_directory, list, fresh)) return error;
    install(fresh);
    return {};
}

boost::system::error_code users::save_user_list(const fs::path & path, const fs::path & backup_directory,
                                                const json_user_list & list)
{
    const std::lock_guard command{command_mutex_};
    users fresh;
    return store(path, backup_directory, list, fresh);
}

boost::system::error_code users::add_user_cmd(const fs::path & path, const fs::path & backup_directory,
                                              const json_user_public_info & user)
{
    const std::lock_guard command{command_mutex_};
    auto list = get_user_list();
    if (list.users.empty()) return invalid_user_argument();
    json_user_public_info added = user;
    if (added.uid == no_uid) {
        const auto uid = free_uid(list);
        if (!uid) {
            log::emit(log::level::error, "no available uid for user {}", added.username);
            return invalid_user_argument();
        }
        added.uid = *uid;
    }
    const bool listed = std::ranges::any_of(list.users, [&](const json_user_public_info & other) {
        return other.username == added.username || other.uid == added.uid;
    });
    if (listed) {
        log::emit(log::level::error, "user {} already exists", added.username);
        return invalid_user_argument();
    }
    list.users.push_back(std::move(added));
    return commit(path, backup_directory, list);
}

boost::system::error_code users::drop_user_cmd(const fs::path & path, const fs::path & backup_directory,
                                               const names & selected)
{
    const std::lock_guard command{command_mutex_};
    auto list = get_user_list();
    if (list.users.empty()) return invalid_user_argument();
    for (const auto & name : selected) {
        const auto * user = find_listed(list, name);
        if (user == nullptr) {
            log::emit(log::level::error, "user {} not exists", name);
            return invalid_user_argument();
        }
        if (list.users.size() == 1) {
            log::emit(log::level::error, "user {} is last and can't be deleted", name);
            return invalid_user_argument();
        }
        list.users.erase(list.users.begin() + (user - list.users.data()));
    }
    return commit(path, backup_directory, list);
}

boost::system::error_code users::alter_user_cmd(const fs::path & path, const fs::path & backup_directory,
                                                const names & selected, user_privileges_cmd command,
                                                privilege privileges, std::optional<bool> disabled,
                                                std::optional<bool> superuser)
{
    const std::lock_guard serialised{command_mutex_};
    auto list = get_user_list();
    if (list.users.empty()) return invalid_user_argument();
    for (const auto & name : selected) {
        auto * user = find_listed(list, name);
        if (user == nullptr) {
            log::emit(log::level::error, "user {} not exists", name);
            return invalid_user_argument();
        }
        if (disabled) user->disabled = *disabled;
        if (superuser) user->superuser = *superuser;
        if (bits(privileges) == 0) continue;
        user->default_privileges = changed_privileges(user->default_privileges, command, privileges);
        if (denied_with_others(user->default_privileges)) return invalid_user_argument();
    }
    return commit(path, backup_directory, list);
}

} // namespace yvo::auth
