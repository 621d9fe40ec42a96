// The backups a node is asked for straight by its endpoint. A backup to a
// folder writes what the node held when it began (its single entries and
// its tables' rows) into that folder on the node's machine, in the test
// node's own form (stores/backup_file.hpp), and answers once it is whole;
// its progress counts the items written; an abort stops it half-way, and
// the backup answers "interrupted". The options and the increments limit are
// kept in the backup's head and change nothing else: every backup is whole.
// The folder is outside input: only an absolute path without "." or ".."
// that names a folder the node may write is taken, and its file is made
// there anew (make_partial_file), never through what stands in the folder,
// and named complete only as the file the node wrote (another local user may
// swap the partial file in a folder it may change). The node has no object
// store: an S3 backup is refused as not implemented, and the S3 progress, of
// backups that never ran, is 0 and 0.

#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/stores/backup_file.hpp"
#include "node/wire_bytes.hpp"

#include "crypto/random.hpp"
#include "errors/map_error.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "util/sys/written_file_naming.hpp"

#include <yvo/error.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace yvo::test_node {
namespace {

namespace direct = protocol::direct;

yvo_error_t refused(yvo_error_t code, const std::string & why)
{
    std::fprintf(stderr, "test node: refused a backup: %s\n", why.c_str());
    return code;
}

// Why the node does not write into `folder`; empty when it may.
std::string unsafe_folder(std::string_view folder)
{
    if (folder.find('\0') != std::string_view::npos) return "the output directory holds a zero byte";
    if (!folder.starts_with('/'))
        return "the output directory '" + std::string{folder} + "' is not an absolute path";
    for (const auto & part : std::filesystem::path{folder})
        if (part == "." || part == "..")
            return "the output directory '" + std::string{folder} + "' names '.' or '..'";
    return {};
}

// A descriptor of the folder, opened without following a link at its end;
// -1 with the reason in `why`.
int open_folder(const std::string & folder, std::string & why)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        why = "the output directory '" + folder + "' is not a directory the node can open (" +
              std::strerror(errno) + ")";
        return -1;
    }
    if (::faccessat(descriptor, ".", W_OK | X_OK, 0) != 0) {
        why = "the node may not write into the output directory '" + folder + "'";
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// A new file of the node's own in the open folder, for the backup while it
// is written: made exclusively, under a name of its own
// ("yvo-node-backup.partial.<16 hex digits>"), never one that stands there.
// So nothing another user put in the folder is opened: no FIFO is waited on
// or written to, no device is touched, no file of another user (a link to
// one among them) receives the backup, and none at any name can stop it.
// Mode 0600 whatever the node's creation mask. -1 with errno set; `name`
// holds the file's name.
int make_partial_file(int folder, std::string & name)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = fmt::format("{}{:016x}", partial_backup_prefix, crypto::random_number());
        const int descriptor = ::openat(folder, name.c_str(), flags, 0600);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor >= 0 && ::fchmod(descriptor, 0600) != 0) {
            const int error = errno;
            ::close(descriptor);
            ::unlinkat(folder, name.c_str(), 0);
            errno = error;
            return -1;
        }
        return descriptor;
    }
    return -1;
}

// Writes the backup into the open folder: its own partial file, then its
// rename once whole. Ok, interrupted or a system failure; a backup that is
// not named complete leaves no file of it.
yvo_error_t write_into(int folder, const direct::backup & message, const backup_contents & contents,
                       backup_store & backup)
{
    std::string name;
    const int descriptor = make_partial_file(folder, name);
    if (descriptor < 0)
        return refused(yvo_e_system_remote, std::string{"cannot make its file: "} + std::strerror(errno));
    const auto given_up = [&](yvo_error_t code) {
        ::unlinkat(folder, name.c_str(), 0);
        return code;
    };
    std::FILE * file = ::fdopen(descriptor, "w");
    if (file == nullptr) {
        ::close(descriptor);
        return given_up(refused(yvo_e_system_remote, "cannot write its file"));
    }
    const bool whole = write_backup(file, message.options, message.increments_limit, contents,
                                    [&] { return backup.wrote_one(); });
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    struct stat written
    {
    };
    const bool identified = ::fstat(::fileno(file), &written) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!whole) return given_up(yvo_e_interrupted);
    if (!flushed || !identified || !closed)
        return given_up(refused(yvo_e_system_remote, "its file could not be written whole"));
    // Named so that another user's file put at the partial name (in a folder
    // that user may change) is never named complete.
    const int named = sys::name_written_file(folder, name.c_str(), folder, complete_backup_name,
                                             written.st_dev, written.st_ino, sys::system_rename);
    if (named == sys::swapped_before_naming || named == sys::swapped_in_place)
        return refused(yvo_e_system_remote, "cannot name it complete: " + sys::naming_error_text(named));
    if (named != 0)
        return given_up(
            refused(yvo_e_system_remote, std::string{"cannot name it complete: "} + std::strerror(named)));
    return yvo_e_ok;
}

yvo_error_t run_backup(const direct::backup & message, answer_context & context)
{
    const std::string_view folder{static_cast<const char *>(message.directory.data()),
                                  message.directory.size()};
    if (const auto why = unsafe_folder(folder); !why.empty()) return refused(yvo_e_invalid_argument, why);
    std::string why;
    const int descriptor = open_folder(std::string{folder}, why);
    if (descriptor < 0) return refused(yvo_e_invalid_argument, why);
    auto & backup = context.data.backups.at(context.node);
    if (!backup.begin()) {
        ::close(descriptor);
        return refused(yvo_e_resource_locked, "another backup of the node runs");
    }
    const backup_contents contents =
        held_contents(context.entries(), context.data.pushes.at(context.node), context.data.tables);
    const yvo_error_t code = write_into(descriptor, message, contents, backup);
    backup.end();
    ::close(descriptor);
    return code;
}

void serve_backup(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    direct::backup message;
    if (!decode_or_refuse(request, message, reply)) return;
    reply.result.error = client::map_error(run_backup(message, context));
}

void serve_s3_backup(const chord::chord_carrier_request & request, answer_context &,
                     chord::chord_carrier_reply & reply)
{
    direct::backup_s3 message;
    if (!decode_or_refuse(request, message, reply)) return;
    reply.result.error = client::map_error(refused(
        yvo_e_not_implemented, "an S3 backup needs an object store, which the test node does not have"));
}

void serve_progress(const chord::chord_carrier_request & request, answer_context & context,
                    chord::chord_carrier_reply & reply)
{
    direct::backup_progress message;
    if (!decode_or_refuse(request, message, reply)) return;
    reply.result.value = context.data.backups.at(context.node).written();
}

void serve_s3_progress(const chord::chord_carrier_request & request, answer_context & context,
                       chord::chord_carrier_reply & reply)
{
    direct::backup_s3_progress message;
    if (!decode_or_refuse(request, message, reply)) return;
    context.content = varint(0) + varint(0);
}

void serve_abort(const chord::chord_carrier_request & request, answer_context & context,
                 chord::chord_carrier_reply & reply)
{
    direct::backup_abort message;
    if (!decode_or_refuse(request, message, reply)) return;
    context.data.backups.at(context.node).abort();
}

} // namespace

void add_backup_answers(answer_table & table)
{
    // Beside the node's other answers: its progress and an abort are
    // answered while a backup runs.
    table.add(direct::backup::number, serve_backup, answer_scope::beside_others);
    table.add(direct::backup_s3::number, serve_s3_backup, answer_scope::beside_others);
    table.add(direct::backup_progress::number, serve_progress, answer_scope::beside_others);
    table.add(direct::backup_s3_progress::number, serve_s3_progress, answer_scope::beside_others);
    table.add(direct::backup_abort::number, serve_abort, answer_scope::beside_others);
}

} // namespace yvo::test_node
