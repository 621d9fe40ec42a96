#pragma once

// Giving a file that was just written its name. In a folder that another
// local user may change (one it owns, or one it may write without the
// sticky bit), that user can rename the writer's temporary away between the
// last write and the rename and put a file of its own at the temporary's
// name: a plain rename would then install the other user's file. So the
// name is given by exchanging the two names (or, with nothing at the
// target, by a rename that replaces nothing), and what stands at the target
// afterwards is compared, by device and inode, with the file written;
// another file is put back where it was found and the naming fails. A
// folder nobody else may change, the writer's own or a sticky one such as
// /tmp, never meets it.

#include <cerrno>
#include <cstdint>
#include <string>

namespace yvo::sys {

// renameat2's shape, so that tests can put calls of their own in its place.
using rename_call = int (*)(int from_folder, const char * from, int to_folder, const char * to,
                            unsigned flags) noexcept;

// A failed system call's error number, EIO where it left errno 0.
int error_or_io(int number) noexcept;

// The system's renameat2.
int system_rename(int from_folder, const char * from, int to_folder, const char * to,
                  unsigned flags) noexcept;

// The error numbers of a naming that found another file than the one
// written at the target after its rename: put back where it was found, so
// that the target is as it was (swapped_before_naming); or left there, on a
// file system that exchanges no names, in place of what stood at the
// target (swapped_in_place). Either way the temporary's name no longer
// names the writer's file, and is left to whoever put a file there.
inline constexpr int swapped_before_naming = EBADE;
inline constexpr int swapped_in_place = EBADR;

// What a naming's error number means when it is one of the two above; empty
// for any other.
std::string naming_error_text(int error);

// The file `written_device` and `written_inode` identify, written under
// `from` (relative to `from_folder`, or AT_FDCWD), takes the name `to`
// (relative to `to_folder`): the file replaced, if any, goes. 0, the
// system's error number (the target as it was), or one of the two above.
int name_written_file(int from_folder, const char * from, int to_folder, const char * to,
                      std::uint64_t written_device, std::uint64_t written_inode, rename_call rename) noexcept;

} // namespace yvo::sys
