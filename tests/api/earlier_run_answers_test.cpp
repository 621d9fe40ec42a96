// A request travels with an id that its answer must carry back. Each
// process starts its ids from a random number, and so does each child
// forked after its parent drew them: an answer someone on the path recorded
// from one run of a program, or from one child, is not taken, in the next
// run or child, for the answer of the request that stands in the same
// place. The runs here are processes of their own (int_add_once.c), logged
// in to a secured node over plain frames, as a program run twice.

#include "node/test_node.hpp"

#include "query_table.hpp"
#include "scratch_folder.hpp"
#include "secured_node.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char ** environ;

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace fs = std::filesystem;

constexpr std::uint16_t add_number = 72;

// The output of `command` (the program first), once it ended with status 0;
// "status N" otherwise.
std::string output_of(const std::vector<std::string> & command)
{
    std::vector<char *> arguments;
    for (const auto & argument : command)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, arguments.front(), &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[256];
    for (;;) {
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    if (spawned != 0) return "cannot run " + command.front();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fmt::format("status {}", status);
    return text;
}

// The program beside this test binary, in the tree's bin folder.
std::string program_beside(const std::string & name)
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string answer(yvo_error_t code, std::int64_t result)
{
    return fmt::format("{:08X} {}\n", code, result);
}

// A secured node, the user "counter" with its key file, the integer
// "visits" at 11, which counter may read and change, and the command line
// of int_add_once adding 1 to it.
struct counter_runs
{
    secured_node c;
    scratch_folder folder{"yvo-earlier-runs"};
    fs::path cluster_file = folder.path / "cluster.pub";
    fs::path user_file = folder.path / "counter.json";

    counter_runs()
    {
        std::ofstream{cluster_file} << c.cluster_key;
        EXPECT_EQ(
            run_query(c.admin, "CREATE USER 'counter' USER_SECURITY_FILE '" + user_file.string() + "'").code,
            yvo_e_ok);
        EXPECT_EQ(yvo_int_put(c.admin, "visits", 11, yvo_never_expires), yvo_e_ok);
        // An addition reads the sum it answers and changes the entry.
        EXPECT_EQ(run_query(c.admin, "GRANT SELECT, UPDATE ON visits TO counter").code, yvo_e_ok);
    }

    std::vector<std::string> command(const std::vector<std::string> & more = {}) const
    {
        std::vector<std::string> run{program_beside("test_api_int_add_once"), c.nodes.uri(),
                                     cluster_file.string(), user_file.string(), "visits"};
        run.insert(run.end(), more.begin(), more.end());
        return run;
    }

    // The node's next answer to an addition, past the first `skip`, is the
    // last it gave one before.
    void replay_an_addition(std::uint32_t skip)
    {
        c.nodes.change_faults([skip](yvo::test_node::fault_switches & f) {
            f.nodes.at(0).reply = {.kind = yvo::test_node::fault::recorded_reply,
                                   .times = 1,
                                   .message = add_number,
                                   .skip = skip};
        });
    }

    std::int64_t visits()
    {
        std::int64_t value = 0;
        EXPECT_EQ(yvo_int_get(c.admin, "visits", &value), yvo_e_ok);
        return value;
    }
};

// The second run of a program meets the answer of the first run's addition
// in place of its own: the node carried the addition out, and the call
// says that it may have been made (its answer could not be read), never
// that it added as the recorded answer says. Before, both runs numbered
// their requests from 1 and the second took the first's answer: a success
// of result 12, with 13 stored.
TEST(earlier_run_answers, an_answer_recorded_in_one_run_is_refused_in_the_next)
{
    counter_runs runs;
    // The first run's answer, which anyone on the path may record.
    ASSERT_EQ(output_of(runs.command()), answer(yvo_e_ok, 12));
    runs.replay_an_addition(0);
    EXPECT_EQ(output_of(runs.command()), answer(yvo_e_partial_failure, 0));
    EXPECT_EQ(runs.visits(), 13);

    // The two runs' additions went with ids of their own.
    std::vector<std::uint64_t> ids;
    for (const auto & request : runs.c.nodes.requests())
        if (request.message == add_number) ids.push_back(request.request_id);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

// Two children forked once their parent drew its ids: the second meets the
// first one's answer, which someone on the path recorded, in place of its
// own. Each child draws ids of its own, so the answer is refused: the
// addition was made, and the call says that it may have been. Before, both
// children went on from where the parent stood and numbered their additions
// alike: the second answered 0 with result 12, while 13 was stored.
TEST(earlier_run_answers, an_answer_recorded_from_one_forked_child_is_refused_in_the_next)
{
    counter_runs runs;
    // The first child's addition goes through (and is kept); the second's
    // answer is the first's.
    runs.replay_an_addition(1);
    EXPECT_EQ(output_of(runs.command({"forked"})), answer(yvo_e_ok, 12) + answer(yvo_e_partial_failure, 0));
    EXPECT_EQ(runs.visits(), 13);
}

} // namespace YVO_FILE_ID
