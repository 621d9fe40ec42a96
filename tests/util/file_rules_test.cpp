// The library's one way of opening what it reads (by descriptor, without
// waiting) and of writing beside a file before replacing it.

#include "util/sys/file_replacement.hpp"
#include "util/sys/input_file.hpp"
#include "util/sys/write_all.hpp"

#include "support/file_size_limit.hpp"
#include "support/held_lock.hpp"
#include "support/replacement_calls.hpp"
#include "support/special_files.hpp"
#include "support/swapped_file.hpp"
#include "util/scratch_folder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace YVO_FILE_ID {

namespace fs = std::filesystem;
using yvo::sys::file_refusal;
using yvo::sys::input_file;
using kind = yvo::sys::file_refusal::kind;

std::string content_of(const fs::path & path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

unsigned mode_of(const fs::path & path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777u;
}

class file_rules : public yvo::testing::scratch_folder
{
  protected:
    // Every name in the folder, to show that no temporary is left behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto & entry : fs::directory_iterator{folder_})
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(file_rules, a_regular_file_is_read_from_its_descriptor)
{
    const std::string path = write("a.txt", "abcdef");
    input_file file = input_file::open(path);
    ASSERT_TRUE(file) << file.refusal().reason();
    EXPECT_EQ(file.size(), 6u);
    char bytes[4] = {};
    EXPECT_EQ(file.read_exactly(bytes, 4), 0);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_EQ(file.read_exactly(bytes, 4), EIO) << "the file ends sooner";
}

// A FIFO nobody writes to is refused at once, not waited on; so is anything
// else that is not a regular file, whatever the rules.
TEST_F(file_rules, anything_but_a_regular_file_is_refused_at_once)
{
    const yvo::test::special_files special;
    for (const std::string & path : special.all()) {
        file_refusal refused;
        EXPECT_TRUE(special.returns_without_a_writer([&] { refused = input_file::open(path).refusal(); }))
            << path;
        EXPECT_EQ(refused.what, kind::not_regular) << path;
        EXPECT_EQ(refused.reason(), "not a regular file");
        EXPECT_EQ(refused.stands_for(), path == special.folder() ? EISDIR : EINVAL);
    }
}

TEST_F(file_rules, the_system_refusal_keeps_its_own_words)
{
    const file_refusal refused = input_file::open(folder_ / "absent").refusal();
    EXPECT_EQ(refused.what, kind::system);
    EXPECT_EQ(refused.stands_for(), ENOENT);
    EXPECT_EQ(refused.reason(), "No such file or directory");
}

// The size decides before anything is read: a sparse gigabyte is refused
// without its bytes, one byte over the cap as well.
TEST_F(file_rules, a_file_over_the_cap_is_refused_unread)
{
    const std::string path = write("big", std::string(100, 'x'));
    EXPECT_TRUE(input_file::open(path, {.max_size = 100}));
    fs::resize_file(path, 101);
    const file_refusal refused = input_file::open(path, {.max_size = 100}).refusal();
    EXPECT_EQ(refused.what, kind::too_large);
    EXPECT_EQ(refused.size, 101u);
    EXPECT_EQ(refused.reason(), "larger than 100 bytes");
    EXPECT_EQ(refused.stands_for(), EFBIG);
    fs::resize_file(path, std::uintmax_t{1} << 30);
    EXPECT_EQ(input_file::open(path, {.max_size = 100}).refusal().what, kind::too_large);
}

TEST_F(file_rules, owner_only_refuses_any_permission_of_group_or_others)
{
    const std::string path = write("secret", "s");
    for (const unsigned mode : {0600u, 0400u, 0700u, 0200u}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_FALSE(input_file::open(path, {.owner_only = true}).refusal()) << std::oct << mode;
    }
    for (const unsigned mode : {0640u, 0604u, 0620u, 0602u, 0610u, 0601u, 0644u, 0666u}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const file_refusal refused = input_file::open(path, {.owner_only = true}).refusal();
        EXPECT_EQ(refused.what, kind::open_to_others) << std::oct << mode;
        EXPECT_EQ(refused.mode & 07777u, mode);
        EXPECT_TRUE(input_file::open(path)) << "only the owner-only rule looks at the mode";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(
        input_file::open(path, {.owner_only = true}).refusal().reason(),
        "permissions 0644 are too open: a file that holds a secret must be readable and writable by its "
        "owner only (chmod 600)");
}

// The checks are the opened file's: a link leads to its target, whose mode
// is what counts, unless links are not followed.
// A key file is read only when it is its reader's own, or root's: one that
// another local user owns (planted in a shared folder, whatever its mode)
// is refused, and the refusal says whose it is. As root, a file given to
// nobody (65534) is refused; a process of nobody reads its own file and
// root's, and refuses a third user's.
TEST_F(file_rules, a_file_of_another_user_is_refused_where_its_reader_must_own_it)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path shared = folder_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto planted = [&](const char * name, uid_t owner) {
        const std::string path = write(fs::path{"shared"} / name, "key");
        EXPECT_EQ(::chmod(path.c_str(), 0644), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    };
    const std::string roots = planted("root.key", 0);
    const std::string nobodys = planted("nobody.key", 65534);
    const std::string thirds = planted("third.key", 65533);
    constexpr yvo::sys::input_rules own_only{.owned_by_reader = true};
    EXPECT_FALSE(input_file::open(roots, own_only).refusal());
    const file_refusal refused = input_file::open(nobodys, own_only).refusal();
    EXPECT_EQ(refused.what, kind::another_owner);
    EXPECT_EQ(refused.stands_for(), EACCES);
    EXPECT_EQ(refused.reason(),
              "it belongs to uid 65534, neither to this process's user (uid 0) nor to root: a "
              "key file must be its reader's own (copy it into a file of that user's, or "
              "chown it to uid 0)");
    EXPECT_TRUE(input_file::open(nobodys)) << "only where the rule is asked for";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool as_nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const bool own = !input_file::open(nobodys, own_only).refusal();
        const bool root = !input_file::open(roots, own_only).refusal();
        const file_refusal third = input_file::open(thirds, own_only).refusal();
        const bool third_refused =
            third.what == kind::another_owner && third.owner == 65533 && third.reader == 65534;
        ::_exit(as_nobody && own && root && third_refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "as nobody: its own file and root's are read, a third user's refused";
}

TEST_F(file_rules, links_are_followed_unless_the_rules_say_otherwise)
{
    const std::string target = write("target", "t");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const fs::path link = folder_ / "link";
    fs::create_symlink(target, link);
    EXPECT_TRUE(input_file::open(link, {.owner_only = true}));
    EXPECT_EQ(input_file::open(link, {.follow_links = false}).refusal().what, kind::symbolic_link);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    EXPECT_EQ(input_file::open(link, {.owner_only = true}).refusal().what, kind::open_to_others);
}

TEST_F(file_rules, replacement_targets)
{
    const std::string plain = write("plain", "p");
    const fs::path link = folder_ / "link";
    fs::create_symlink(plain, link);
    const yvo::test::special_files special;
    EXPECT_FALSE(yvo::sys::check_replacement_target(folder_ / "absent", true));
    EXPECT_FALSE(yvo::sys::check_replacement_target(plain, true));
    EXPECT_EQ(yvo::sys::check_replacement_target(link, true).what, kind::symbolic_link);
    for (const std::string & path : special.all()) {
        file_refusal refused;
        EXPECT_TRUE(special.returns_without_a_writer([&] {
            refused = yvo::sys::check_replacement_target(path, true);
        })) << path;
        EXPECT_EQ(refused.what, kind::not_regular) << path;
    }
    EXPECT_EQ(yvo::sys::check_replacement_target(plain + "/inside", true).stands_for(), ENOTDIR);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(plain.c_str(), 0400), 0);
        EXPECT_EQ(yvo::sys::check_replacement_target(plain, true).stands_for(), EACCES);
        EXPECT_FALSE(yvo::sys::check_replacement_target(plain, false)) << "without the write rule";
    }
}

TEST_F(file_rules, a_committed_replacement_takes_the_place_of_the_target)
{
    const std::string path = write("target.csv", "an older and longer content");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const auto mask = ::umask(0277);
    yvo::sys::file_replacement file;
    ASSERT_EQ(file.create(path), 0);
    ::umask(mask);
    ASSERT_EQ(yvo::sys::write_all(file.fd(), "new"), 0);
    EXPECT_EQ(content_of(path), "an older and longer content") << "untouched until the commit";
    EXPECT_EQ(names().size(), 2u) << "the temporary is beside the target";
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(content_of(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"target.csv"});
}

// Given up, or cut short by a real limit, a replacement leaves the target as
// it was, or absent, and no temporary.
TEST_F(file_rules, a_replacement_given_up_leaves_the_target_as_it_was)
{
    const std::string path = write("target.csv", "previous");
    {
        yvo::sys::file_replacement file;
        ASSERT_EQ(file.create(path), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "half"), 0);
    }
    EXPECT_EQ(content_of(path), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"target.csv"});

    for (const fs::path & target : {fs::path{path}, folder_ / "absent.csv"}) {
        yvo::sys::file_replacement file;
        ASSERT_EQ(file.create(target), 0);
        {
            const yvo::test::file_size_limit limit{4};
            EXPECT_EQ(yvo::sys::write_all(file.fd(), "longer than the limit"), EFBIG);
        }
        file.discard();
        EXPECT_EQ(file.commit(), EBADF) << "nothing left to commit";
    }
    EXPECT_EQ(content_of(path), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"target.csv"});
}

// Another process that holds the folder's lock, or the lock of the file a
// restorable replacement replaces, holds the replacement up for its lock
// wait at most: the step then fails with lock_held_elsewhere, the target as
// it was and nothing left beside it. Undoing does not wait on it: the old
// file comes back without the lock.
TEST_F(file_rules, a_lock_another_process_holds_is_waited_for_no_longer_than_the_wait)
{
    const std::string path = write("key.json", "old");
    constexpr std::chrono::milliseconds wait{50};
    {
        const yvo::test::lock_holder holder{folder_};
        ASSERT_TRUE(holder.locked());
        yvo::sys::file_replacement file{wait};
        EXPECT_EQ(file.create(path), yvo::sys::lock_held_elsewhere);
        EXPECT_EQ(names(), std::vector<std::string>{"key.json"});
    }
    {
        yvo::sys::file_replacement file{wait};
        ASSERT_EQ(file.create(path), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "new"), 0);
        const yvo::test::lock_holder holder{folder_};
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(file.commit(), yvo::sys::lock_held_elsewhere);
        EXPECT_EQ(content_of(path), "old");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"key.json"});
    {
        const yvo::test::lock_holder holder{path};
        ASSERT_TRUE(holder.locked());
        yvo::sys::file_replacement file{wait};
        ASSERT_EQ(file.create(path), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "new"), 0);
        EXPECT_EQ(file.commit_restorable(), yvo::sys::lock_held_elsewhere);
        EXPECT_EQ(content_of(path), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"key.json"});
    }
    {
        yvo::sys::file_replacement file{wait};
        ASSERT_EQ(file.create(path), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "new"), 0);
        ASSERT_EQ(file.commit_restorable(), 0);
        const yvo::test::lock_holder holder{folder_};
        ASSERT_TRUE(holder.locked());
        EXPECT_EQ(file.restore_replaced(), 0);
        EXPECT_EQ(content_of(path), "old");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"key.json"});
    EXPECT_EQ(
        yvo::sys::replacement_error_text(yvo::sys::lock_held_elsewhere),
        "another process holds its folder, or the file it replaces, locked for longer than the time-out; "
        "nothing was written there");
}

// Two replacements of one path, each keeping what it replaced until it
// learns whether its file may stay: a replacement undone takes back only
// its own file. Undone after the other took the name, it leaves the
// other's file there; undone in turn, last first, they put back what was
// there before, over no file and over an old one.
TEST_F(file_rules, a_replacement_undone_takes_back_only_its_own_file)
{
    for (const bool over_old : {false, true}) {
        SCOPED_TRACE(over_old);
        const fs::path path = folder_ / "key.json";
        const auto start = [&] {
            fs::remove(path);
            if (over_old) write("key.json", "old");
        };
        const auto commit = [&](yvo::sys::file_replacement & file, const std::string & text) {
            ASSERT_EQ(file.create(path), 0);
            ASSERT_EQ(yvo::sys::write_all(file.fd(), text), 0);
            ASSERT_EQ(file.commit_restorable(), 0);
        };
        start();
        {
            yvo::sys::file_replacement first, second;
            commit(first, "first");
            commit(second, "second");
            EXPECT_EQ(first.restore_replaced(), 0);
            EXPECT_EQ(content_of(path), "second") << "the other's file stays";
        }
        EXPECT_EQ(content_of(path), "second");
        EXPECT_EQ(names(), std::vector<std::string>{"key.json"});

        start();
        {
            yvo::sys::file_replacement first, second;
            commit(first, "first");
            commit(second, "second");
            EXPECT_EQ(second.restore_replaced(), 0);
            EXPECT_EQ(content_of(path), "first");
            EXPECT_EQ(first.restore_replaced(), 0);
        }
        if (over_old)
            EXPECT_EQ(content_of(path), "old");
        else
            EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(names(), over_old ? std::vector<std::string>{"key.json"} : std::vector<std::string>{});
    }
}

// In a folder another local user may change (one anybody may write, without
// the sticky bit), that user renames the temporary away before the commit
// and puts a file of its own at its name: the commit fails and says so, the
// target is as it was (or still absent), and the other user's file is
// neither named the target nor removed. Before, the rename gave the target
// the other user's file and the commit answered 0.
TEST_F(file_rules, a_file_swapped_in_for_the_temporary_never_takes_the_targets_name)
{
    const fs::path shared = folder_ / "shared";
    for (const bool over_old : {false, true})
        for (const bool restorable : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", over_old ? "over an old file" : "over nothing",
                                     restorable ? "restorable" : "plain"));
            fs::remove_all(shared);
            fs::create_directory(shared);
            ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
            const fs::path target = shared / "out.csv";
            if (over_old) write("shared/out.csv", "previous");
            yvo::sys::file_replacement file;
            ASSERT_EQ(file.create(target), 0);
            ASSERT_EQ(yvo::sys::write_all(file.fd(), "written"), 0);
            int committed = 0;
            fs::path planted;
            {
                const yvo::test::replacement_swapped_by_another_user swap;
                committed = restorable ? file.commit_restorable() : file.commit();
                ASSERT_EQ(swap.failure(), "");
                planted = swap.swapped();
            }
            ASSERT_FALSE(planted.empty()) << "no flush came before the rename";
            EXPECT_NE(committed, 0);
            EXPECT_EQ(yvo::sys::replacement_error_text(committed),
                      "another local user put a file of its own in the place of the one written before it "
                      "took its name, in a folder that user may change (one it owns, or one it may write "
                      "without the sticky bit); nothing was written there: write into a folder of this "
                      "user's own, or a sticky one");
            EXPECT_FALSE(file.written());
            if (over_old)
                EXPECT_EQ(content_of(target), "previous");
            else
                EXPECT_FALSE(fs::exists(target)) << content_of(target);
            EXPECT_EQ(yvo::test::planted_file_problems(planted), std::vector<std::string>{});
            EXPECT_EQ(content_of(yvo::test::kept_away_name(planted)), "written")
                << "where the other user put it";
        }
}

// A file system that knows neither the exchange of two names nor a rename
// that replaces nothing (renameat2 answers EINVAL to both) renames plainly:
// a file swapped in for the temporary then takes the target's name, and the
// commit says so instead of answering 0.
TEST_F(file_rules, a_swapped_temporary_is_said_where_names_cannot_be_exchanged)
{
    const fs::path target = write("out.csv", "previous");
    yvo::sys::file_replacement file;
    ASSERT_EQ(file.create(target), 0);
    ASSERT_EQ(yvo::sys::write_all(file.fd(), "written"), 0);
    int committed = 0;
    {
        const yvo::test::replacement_swapped_by_another_user swap;
        auto calls = yvo::sys::replacement_system_calls();
        calls.rename = [](int from_folder, const char * from, int to_folder, const char * to,
                          unsigned flags) noexcept {
            if (flags == 0) return ::renameat2(from_folder, from, to_folder, to, 0);
            errno = EINVAL;
            return -1;
        };
        yvo::sys::replacement_system_calls() = calls;
        committed = file.commit();
        ASSERT_EQ(swap.failure(), "");
        ASSERT_FALSE(swap.swapped().empty()) << "no flush came before the rename";
    }
    EXPECT_EQ(
        yvo::sys::replacement_error_text(committed),
        "another local user put a file of its own in the place of the one written before it took its "
        "name, in a folder that user may change (one it owns, or one it may write without the sticky bit), "
        "and the file system exchanges no names: that user's file now stands there, in place of what stood "
        "there before; write into a folder of this user's own, or a sticky one");
    EXPECT_EQ(content_of(target), yvo::test::planted_bytes);
}

// A writer that died (a crash, a kill while it waited) left its temporary
// and the second name of the file it replaced, an old key in its old mode:
// the next replacement of that path removes them, and none that a live
// replacement holds, nor the names beside another path.
TEST_F(file_rules, the_next_replacement_removes_what_a_dead_writer_left)
{
    const std::string path = write("key.json", "current");
    const std::string left_second = ".key.json.0123456789abcdef.tmp";
    const std::string left_temporary = ".key.json.fedcba9876543210.tmp";
    const std::string another = ".other.json.0123456789abcdef.tmp";
    ASSERT_EQ(::chmod(write(left_second, "old secret").c_str(), 0644), 0);
    write(left_temporary, "half a new key");
    write(another, "beside another path");

    yvo::sys::file_replacement live;
    ASSERT_EQ(live.create(path), 0);
    ASSERT_EQ(yvo::sys::write_all(live.fd(), "live"), 0);
    ASSERT_EQ(live.commit_restorable(), 0);
    yvo::sys::file_replacement next;
    ASSERT_EQ(next.create(path), 0);
    EXPECT_FALSE(fs::exists(folder_ / left_second));
    EXPECT_FALSE(fs::exists(folder_ / left_temporary));
    EXPECT_TRUE(fs::exists(folder_ / another));
    // The target, the live second name, the next temporary, another's.
    EXPECT_EQ(names().size(), 4u);
    next.discard();
    EXPECT_EQ(live.restore_replaced(), 0);
    EXPECT_EQ(content_of(path), "current");
    EXPECT_EQ(names(), (std::vector<std::string>{another, "key.json"}));
}

// The new content reaches the device before it takes the target's name, and
// the name after it; a flush that fails keeps the old target and leaves no
// temporary, so that no crash can show a name over bytes never flushed.
TEST_F(file_rules, a_commit_flushes_the_temporary_before_the_rename)
{
    const std::string path = write("target.csv", "previous");
    {
        const yvo::test::recorded_replacement_calls recorded;
        yvo::sys::file_replacement file;
        ASSERT_EQ(file.create(path), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "new"), 0);
        ASSERT_EQ(file.commit(), 0);
        EXPECT_EQ(recorded.calls(), (std::vector<std::string>{"sync file", "rename", "sync folder"}));
    }
    EXPECT_EQ(content_of(path), "new");
    for (const fs::path & target : {fs::path{path}, folder_ / "absent.csv"}) {
        const yvo::test::recorded_replacement_calls recorded{EIO};
        yvo::sys::file_replacement file;
        ASSERT_EQ(file.create(target), 0);
        ASSERT_EQ(yvo::sys::write_all(file.fd(), "lost on the way"), 0);
        EXPECT_EQ(file.commit(), EIO) << target;
        EXPECT_EQ(recorded.calls(), std::vector<std::string>{"sync file"}) << "never renamed";
        EXPECT_EQ(content_of(path), "new");
        EXPECT_EQ(names(), std::vector<std::string>{"target.csv"}) << "no temporary left";
    }
}

// The request to start write-back is advice, through the seam: the system's
// call is sync_file_range, which takes a regular file's range and refuses a
// pipe; whatever it answers, the caller's errno stays, and an empty range asks
// nothing.
TEST_F(file_rules, a_write_back_request_is_advice_that_changes_nothing_it_answers)
{
    const std::string path = write("written.csv", std::string(10'000, 'w'));
    const yvo::sys::file_descriptor file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(yvo::sys::replacement_system_calls().start_write_back(file.get(), 0, 8192), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const yvo::sys::file_descriptor reading{pipe_ends[0]}, writing{pipe_ends[1]};
    errno = 0;
    EXPECT_EQ(yvo::sys::replacement_system_calls().start_write_back(writing.get(), 0, 4096), -1);
    EXPECT_EQ(errno, ESPIPE);

    for (const int failure : {0, EIO}) {
        const yvo::test::recorded_replacement_calls recorded{0, failure};
        errno = EAGAIN;
        yvo::sys::start_write_back(file.get(), 4096, 4096);
        yvo::sys::start_write_back(file.get(), 8192, 0);
        yvo::sys::start_write_back(writing.get(), 0, 4096);
        EXPECT_EQ(errno, EAGAIN) << failure;
        EXPECT_EQ(recorded.write_backs(),
                  (std::vector<yvo::test::recorded_write_back>{{4096, 4096, 10'000}, {0, 4096, 0}}))
            << failure;
        EXPECT_EQ(recorded.sequence(), (std::vector<std::string>{"write back", "write back"})) << failure;
    }
    EXPECT_EQ(content_of(path), std::string(10'000, 'w'));
}

// The temporary's name fits wherever the target's does.
TEST_F(file_rules, a_target_of_the_longest_name_is_replaced)
{
    const fs::path path = folder_ / std::string(255, 'n');
    yvo::sys::file_replacement file;
    ASSERT_EQ(file.create(path), 0);
    ASSERT_EQ(yvo::sys::write_all(file.fd(), "x"), 0);
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(content_of(path), "x");
    EXPECT_EQ(file.create(folder_ / "missing" / "x"), ENOENT);
}

TEST_F(file_rules, folders_made_for_a_write_go_again_unless_kept)
{
    const fs::path deep = folder_ / "a" / "b" / "c";
    {
        yvo::sys::created_folders folders;
        ASSERT_EQ(folders.create(deep), 0);
        EXPECT_TRUE(fs::is_directory(deep));
    }
    EXPECT_EQ(names(), std::vector<std::string>{}) << "every folder made is gone";

    fs::create_directories(folder_ / "a");
    {
        yvo::sys::created_folders folders;
        ASSERT_EQ(folders.create(deep), 0);
    }
    EXPECT_TRUE(fs::is_directory(folder_ / "a")) << "a folder that was there stays";
    EXPECT_FALSE(fs::exists(folder_ / "a" / "b"));

    {
        yvo::sys::created_folders folders;
        ASSERT_EQ(folders.create(deep), 0);
        folders.keep();
    }
    EXPECT_TRUE(fs::is_directory(deep));

    const std::string plain = write("plain", "p");
    yvo::sys::created_folders folders;
    EXPECT_EQ(folders.create(fs::path{plain} / "sub"), ENOTDIR);
}

} // namespace YVO_FILE_ID
