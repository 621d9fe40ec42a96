// The backups of direct.h, of a node drawn: a backup to a folder of its
// own and its progress; a backup that an abort meets while it runs; the S3
// backup and its progress. A backup the call says is made is whole in the
// folder and holds what the node held when it began (the soak reads the
// node before and after the call: a change held on its way from an earlier
// operation may land between the two); one that may have been made (its
// answer lost) leaves such a whole backup or none named complete, never a
// torn one; a plain failure, and an interrupted one, none. The node begins
// at most one backup for a call. A progress answered while no backup runs
// is the node's own figure, not an earlier answer played back. The test node
// has no object store: an S3 backup is refused, and its progress is 0 and 0.
// Where the round set no fault on the node drawn, most calls meet one of
// their own, on the request of one of their messages.

#include "soak/operations.hpp"

#include "node/stores/backup_file.hpp"
#include "serialization/protocol/direct_messages.hpp"
#include "soak/fault_schedule.hpp"

#include <yvo/direct.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

namespace yvo::soak {
namespace {

using test_node::backup_contents;

struct backup_call
{
    soak_context & context;
    std::size_t node;
    std::filesystem::path folder;
    yvo_direct_handle_t direct;
    operation_result out;

    backup_contents held() const
    {
        return test_node::held_contents(context.nodes.entries(node), context.nodes.pushes(node),
                                        context.nodes.tables());
    }

    // What the folder holds after a backup that answered `code`, against the
    // node's state before and after the call.
    void check_folder(yvo_error_t code, std::uint64_t options, const backup_contents & before,
                      const backup_contents & after)
    {
        std::optional<test_node::read_backup_file> back;
        try {
            back = test_node::read_backup(folder);
        } catch (const std::exception & torn) {
            out.problems.push_back(fmt::format("a backup named complete is torn: {}", torn.what()));
            return;
        }
        if (code == yvo_e_ok && !back) {
            out.problems.push_back("the backup answered success and left no complete backup");
            return;
        }
        if (code == yvo_e_interrupted && back)
            out.problems.push_back("the backup answered that it was interrupted and left a complete backup");
        else if (back && claimed_by(code) == outcome::not_applied)
            out.problems.push_back(fmt::format("the backup answered a plain failure (0x{:08X}), which makes "
                                               "nothing, and left a complete backup",
                                               code));
        if (!back) return;
        if (back->contents != before && back->contents != after)
            out.problems.push_back(fmt::format("the backup (answered 0x{:08X}) holds {} items, the node held "
                                               "{} before the call and {} after",
                                               code, back->contents.items(), before.items(), after.items()));
        if (back->options != options)
            out.problems.push_back(
                fmt::format("the backup's head names options {}, the call sent {}", back->options, options));
    }

    // A call that asked for one backup, and the backups the node began
    // since `begun_before`.
    void check_runs(std::uint64_t begun_before)
    {
        const auto runs = context.nodes.backups(node).begun() - begun_before;
        if (runs > 1) out.problems.push_back(fmt::format("the node ran {} backups for one call", runs));
    }

    // The progress call, checked against the node's own figure when no
    // backup ran meanwhile.
    void check_progress()
    {
        auto & figure = context.nodes.backups(node);
        const bool idle_before = !figure.running();
        const auto expected = figure.written();
        std::uint64_t completed = 0;
        const auto progress = timed_call(
            context.handle, [&] { return yvo_direct_node_get_backup_progress(direct, &completed); });
        const bool idle = idle_before && !figure.running() && figure.written() == expected;
        if (progress.code != yvo_e_ok && completed != 0)
            out.problems.push_back(
                fmt::format("the progress failed (0x{:08X}) and stored {}", progress.code, completed));
        if (progress.code == yvo_e_ok && idle && completed != expected)
            out.problems.push_back(fmt::format(
                "the progress answered {} while the node's last backup wrote {}: not the call's own answer",
                completed, expected));
    }
};

std::uint64_t drawn_options(random_source & chance, yvo_backup_options_t & options)
{
    if (chance.chance(30)) return 0;
    options.flags = static_cast<std::uint64_t>(chance.between(1, 4));
    options.increments_limit = static_cast<std::uint64_t>(chance.between(0, 5));
    return options.flags;
}

// A backup, then its progress.
void backup_then_progress(backup_call & call)
{
    yvo_backup_options_t options{};
    const auto flags = drawn_options(call.context.chance, options);
    call.out.kind = "yvo_direct_node_backup";
    call.out.statement = fmt::format("yvo_direct_node_backup({}, options {})", call.folder.string(), flags);
    const auto before = call.held();
    call.out.reply = timed_call(call.context.handle, [&] {
        return yvo_direct_node_backup(call.direct, call.folder.c_str(), flags == 0 ? nullptr : &options);
    });
    call.out.claimed = entry_claim(call.out.reply.code);
    call.check_folder(call.out.reply.code, flags, before, call.held());
    call.check_progress();
}

// A backup paced to take about 200 ms, and an abort once it wrote an item
// (or once its call ended, where the node held it); or, in place of the
// abort, the node stopped and started again.
void backup_beside_abort(backup_call & call)
{
    const bool stop = call.context.chance.chance(25);
    call.out.kind = stop ? "yvo_direct_node_backup (node stopped)" : "yvo_direct_node_abort_backup";
    call.out.statement = fmt::format("yvo_direct_node_backup({}) beside {}", call.folder.string(),
                                     stop ? "the node's stop" : "yvo_direct_node_abort_backup");
    auto & figure = call.context.nodes.backups(call.node);
    const auto before = call.held();
    figure.set_pace(std::chrono::microseconds{200'000 / std::max<std::uint64_t>(before.items(), 1)});
    auto running = std::async(std::launch::async, [&] {
        return timed_call(call.context.handle,
                          [&] { return yvo_direct_node_backup(call.direct, call.folder.c_str(), nullptr); });
    });
    while (running.wait_for(std::chrono::milliseconds{1}) != std::future_status::ready &&
           (!figure.running() || figure.written() == 0))
        ;
    if (stop) {
        call.context.nodes.set_refusing(call.node, true);
        call.out.reply = running.get();
        call.context.nodes.set_refusing(call.node, false);
        figure.set_pace(std::chrono::microseconds{0});
        call.check_folder(call.out.reply.code, 0, before, call.held());
        return;
    }
    call.out.reply =
        timed_call(call.context.handle, [&] { return yvo_direct_node_abort_backup(call.direct); });
    const auto backup = running.get();
    figure.set_pace(std::chrono::microseconds{0});
    call.out.statement += fmt::format(" (the backup answered 0x{:08X})", backup.code);
    call.check_folder(backup.code, 0, before, call.held());
    call.check_progress();
}

void s3_backup(backup_call & call)
{
    call.out.kind = "yvo_direct_node_s3_backup";
    call.out.statement = "yvo_direct_node_s3_backup(soak, p)";
    const yvo_s3_backup_options_t options{static_cast<std::int64_t>(call.context.chance.between(0, 9)), 1};
    call.out.reply = timed_call(call.context.handle, [&] {
        return yvo_direct_node_s3_backup(call.direct, "soak", "p", nullptr,
                                         call.context.chance.chance(50) ? nullptr : &options);
    });
    if (call.out.reply.code == yvo_e_ok)
        call.out.problems.push_back("an S3 backup answered success on a node without an object store");
}

void s3_progress(backup_call & call)
{
    call.out.kind = "yvo_direct_node_get_s3_backup_progress";
    call.out.statement = "yvo_direct_node_get_s3_backup_progress()";
    yvo_s3_backup_progress_t progress{};
    call.out.reply = timed_call(
        call.context.handle, [&] { return yvo_direct_node_get_s3_backup_progress(call.direct, &progress); });
    if (progress.first_counter != 0 || progress.second_counter != 0)
        call.out.problems.push_back(
            fmt::format("the S3 progress answered {} and {} (0x{:08X}) where none ran",
                        progress.first_counter, progress.second_counter, call.out.reply.code));
}

} // namespace

operation_result node_backup(soak_context & context, std::uint64_t number)
{
    const auto node = context.chance.below(context.nodes.size());
    const auto root = std::filesystem::path{context.folder.string() + "-backups"};
    const auto folder = root / fmt::format("backup-{}", number);
    std::filesystem::create_directories(folder);
    const auto uri = fmt::format("127.0.0.1:{}", context.nodes.endpoint(node).port());
    backup_call call{context, node, folder, yvo_direct_connect(context.handle, uri.c_str()), {}};
    if (call.direct == nullptr) {
        call.out.kind = "yvo_direct_connect";
        call.out.problems.push_back(fmt::format("yvo_direct_connect({}) failed", uri));
    } else {
        namespace direct = protocol::direct;
        const auto roll = context.chance.below(10);
        const std::vector<std::uint16_t> messages =
            roll < 5   ? std::vector<std::uint16_t>{direct::backup::number, direct::backup_progress::number}
            : roll < 8 ? std::vector<std::uint16_t>{direct::backup::number, direct::backup_abort::number,
                                                    direct::backup_progress::number}
            : roll < 9 ? std::vector<std::uint16_t>{direct::backup_s3::number}
                       : std::vector<std::uint16_t>{direct::backup_s3_progress::number};
        bool quiet = false;
        context.nodes.change_faults([&](test_node::fault_switches & s) { quiet = s.nodes.at(node).quiet(); });
        fault_round own;
        if (quiet && context.chance.chance(60))
            own = backup_faults(context.chance, node, context.chance.pick(messages), 1'000);
        set_faults(context.nodes, own);
        const auto begun = context.nodes.backups(node).begun();
        if (roll < 5)
            backup_then_progress(call);
        else if (roll < 8)
            backup_beside_abort(call);
        else if (roll < 9)
            s3_backup(call);
        else
            s3_progress(call);
        end_faults(context.nodes, own);
        call.check_runs(begun);
        call.out.statement = fmt::format("node {}: {}{}", node, call.out.statement,
                                         own.faults.empty() ? "" : " (own fault: " + own.text() + ")");
        yvo_direct_close(call.direct);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove(root, ignored);
    return call.out;
}

} // namespace yvo::soak
