#pragma once

// Writing beside, then replacing: a file's new content goes to a temporary
// file in the same folder, which takes the target's name (one rename) only
// once every byte is written and flushed to the device. Until then the
// target is untouched, and readers see the old file or the new one, never a
// part of one; a replacement given up removes its temporary, leaving the
// target as it was (or absent, if it was). A writer that dies leaves its
// temporary or the second name of the file it replaced (".name.<16 hex
// digits>.tmp" beside the target): the next replacement of that path
// removes them, and only them, as no live replacement holds them.

#include "util/sys/file_descriptor.hpp"
#include "util/sys/file_refusal.hpp"
#include "util/sys/written_file_naming.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yvo::sys {

// Whether a replacement may take the place of `target`: refused when a
// symbolic link is there (a rename would replace the link, so that the file
// it names is never what is written), something that is not a regular file
// (refused before anything is written), or, with `writable`, a regular file
// the process may not write to (as opening it for writing would refuse).
// Nothing at `target` is accepted. The system's errors are the refusal's.
file_refusal check_replacement_target(const std::filesystem::path & target, bool writable) noexcept;

// The system calls whose order keeps a replacement durable: the flush of
// the temporary (and of its folder, after) and the rename; and the request
// that the kernel start writing a range of the temporary to the device while
// the writer goes on, so that the flush finds little left to write. Tests
// put calls of their own here, to fail them or to see their order; they are
// read at each call, so a test sets them only while no replacement runs.
struct replacement_calls
{
    int (*sync)(int descriptor) noexcept;
    // renameat2's shape: the commit exchanges names (written_file_naming.hpp).
    rename_call rename;
    int (*start_write_back)(int descriptor, std::uint64_t offset, std::uint64_t length) noexcept;
    // The removal of a temporary given up.
    int (*remove_temporary)(const char * path) noexcept;
};

// The calls every replacement makes: the system's fsync, renameat2,
// sync_file_range (SYNC_FILE_RANGE_WRITE) and unlink unless a test put
// others.
replacement_calls & replacement_system_calls() noexcept;

// Asks the kernel to start writing `length` bytes of `descriptor` from
// `offset` on to the device, without waiting for them. Only advice: it
// neither flushes the file's metadata nor the device's cache, so that it
// never stands in for the flush of a commit, and its failure is ignored (the
// flush still tells whether the bytes reached the device).
void start_write_back(int descriptor, std::uint64_t offset, std::uint64_t length) noexcept;

// The error number of a step that waited for a lock another process held
// (on the target's folder, or on the file it replaces) for longer than
// what was left of the replacement's lock wait. A lock the system refuses outright is no such
// failure: the step runs unlocked, as it would alone.
inline constexpr int lock_held_elsewhere = ENOLCK;

// What a replacement's error number means, as the messages give it:
// lock_held_elsewhere says that another process holds the lock, the two of
// a naming that found another user's file (written_file_naming.hpp) say
// so, any other is the system's text.
std::string replacement_error_text(int error);

// The steps of one replacement (create, commit, restore) wait for locks
// that another process holds on the target's folder, or on the file the
// replacement puts back, for no longer than its lock wait all together:
// each wait takes from it what it lasted, and a step that meets a lock
// held once nothing is left tries it once. So a replacement that meets one
// held lock after another fails within the wait, not within a wait per
// lock.
class file_replacement
{
  public:
    // How long the steps wait, together, for locks another process holds,
    // when the caller gives no time-out of its own: the handle's default
    // time-out.
    static constexpr std::chrono::milliseconds default_lock_wait{300'000};

    file_replacement() noexcept = default;
    explicit file_replacement(std::chrono::milliseconds lock_wait) noexcept : lock_wait_left_{lock_wait} {}
    // Removes the temporary unless it was committed, and the second name
    // of a replaced file.
    ~file_replacement()
    {
        discard();
        forget_replaced();
    }
    file_replacement(const file_replacement &) = delete;
    file_replacement & operator=(const file_replacement &) = delete;

    // Creates the temporary beside `target`: a new file (created
    // exclusively, never through a link) of mode 0600, whatever the
    // process's file-creation mask. 0, or the error number
    // (lock_held_elsewhere when another process holds the folder locked for
    // longer than what is left of the lock wait).
    int create(const std::filesystem::path & target) noexcept;

    // The temporary's descriptor, for writing; -1 before create().
    int fd() const noexcept { return descriptor_.get(); }

    // Flushes the temporary to the device, closes it and renames it over
    // the target: 0, or the error number, with the temporary removed and
    // the target as it was (lock_held_elsewhere as create() says, or when
    // another process holds the file that commit_restorable() replaces
    // locked for longer than what is left of the wait). A file another
    // user put in the temporary's place never keeps the target's name:
    // swapped_before_naming, the other user's file left where it was put
    // (swapped_in_place where the file system exchanges no names).
    int commit() noexcept;

    // Flushes the temporary's bytes to the device without renaming it: a
    // write the device cannot keep fails here, before anything depends on
    // the file. 0, or the error number (the temporary stays, for discard()).
    int flush() noexcept;

    // As commit(), but the file it replaces (if any) keeps a second name
    // beside it, made before the rename, until restore_replaced() puts it
    // back or the replacement goes: a step that depends on the new file can
    // still be undone when it fails. 0, or the error number, with the
    // temporary removed and the target as it was.
    int commit_restorable() noexcept;

    // After commit_restorable(): when the target still holds the file this
    // replacement wrote, the replaced file takes its name back, or, when
    // nothing was replaced, the new file goes; a file another replacement
    // put there since stays. 0 (also when nothing is pending or the file is
    // another's), or the error number. A folder another process holds
    // locked for longer than what is left of the wait is undone without
    // the lock.
    int restore_replaced() noexcept;

    // Closes and removes the temporary; the target stays as it was. 0, or
    // the error number of a removal that failed: the temporary is then left
    // where it is, and left_behind() names it (a commit that failed
    // discards its temporary so too).
    int discard() noexcept;

    // The temporary that a discard could not remove (empty: none), and why.
    const std::filesystem::path & left_behind() const noexcept { return left_behind_; }
    int left_behind_error() const noexcept { return left_behind_error_; }

    // Whether commit_restorable() put the new file in the target's place
    // and nothing has undone it.
    bool written() const noexcept { return restorable_; }

    // The wait for the locks another process holds, for the steps to come
    // together (what earlier steps waited no longer counts).
    void set_lock_wait(std::chrono::milliseconds wait) noexcept { lock_wait_left_ = wait; }

  private:
    int commit_keeping(bool keep_replaced) noexcept;
    int keep_second_name() noexcept;
    void forget_replaced() noexcept;

    file_descriptor descriptor_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    // The second name of the file commit_restorable() replaced; whether one
    // is pending at all; the second name open, holding the lock that tells
    // the next replacement of the path that it is no dead writer's.
    std::filesystem::path replaced_;
    bool restorable_ = false;
    file_descriptor held_replaced_;
    // The file the commit put in the target's place.
    std::uint64_t written_device_ = 0;
    std::uint64_t written_inode_ = 0;
    std::filesystem::path left_behind_;
    int left_behind_error_ = 0;
    // What is left of the lock wait.
    std::chrono::steady_clock::duration lock_wait_left_ = default_lock_wait;
};

// Makes the missing folders of a path and, unless kept, removes them again
// when it goes away, so that a failed write leaves no folder it made.
class created_folders
{
  public:
    created_folders() noexcept = default;
    ~created_folders();
    created_folders(const created_folders &) = delete;
    created_folders & operator=(const created_folders &) = delete;

    // Makes `folder` and every missing folder above it (mode 0777 less the
    // file-creation mask): 0, or the error number, with those made before
    // the failure removed. An existing folder makes nothing.
    int create(const std::filesystem::path & folder) noexcept;

    // The folders stay.
    void keep() noexcept { made_.clear(); }

  private:
    void remove_made() noexcept;

    // Outermost first.
    std::vector<std::filesystem::path> made_;
};

} // namespace yvo::sys
