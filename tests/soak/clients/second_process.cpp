#include "soak/clients/second_process.hpp"

#include "soak/call_bound.hpp"
#include "soak/clients/clients_road.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char ** environ;

namespace yvo::soak {

namespace {

// How long the process may take to connect, and to run its steps (far
// past what its calls' bounds allow: the round's judging bounds each call).
constexpr std::chrono::seconds connect_limit{120};
constexpr std::chrono::seconds run_limit{200};

std::filesystem::path ready_file(const std::filesystem::path & answers)
{
    return answers.string() + ".ready";
}

std::filesystem::path go_file(const std::filesystem::path & answers)
{
    return answers.string() + ".go";
}

bool wait_for_file(const std::filesystem::path & path, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::error_code error;
    while (!std::filesystem::exists(path, error)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

void touch(const std::filesystem::path & path)
{
    std::ofstream{path} << "1\n";
}

} // namespace

std::filesystem::path write_login_file(const std::filesystem::path & folder, const handle_security & login)
{
    const auto path = folder / "login";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) return path;
    const auto text = fmt::format("{}\n{}\n{}\n", login.cluster_key, login.user, login.secret_key);
    const auto written = ::write(file, text.data(), text.size());
    (void)written;
    ::close(file);
    return path;
}

second_process::second_process(std::filesystem::path folder, std::uint64_t round)
    : steps_{folder / fmt::format("steps_{}", round)}, answers_{folder / fmt::format("answers_{}", round)}
{
}

second_process::~second_process()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    for (const auto & path : {steps_, answers_, ready_file(answers_), go_file(answers_)})
        std::filesystem::remove(path, ignored);
}

bool second_process::start(const std::string & uri, const std::filesystem::path & login, int call_timeout_ms,
                           const step_place & place, const std::vector<client_step> & steps)
{
    {
        std::ofstream file{steps_};
        for (const auto & step : steps)
            file << step_line(step) << '\n';
    }
    std::vector<std::string> arguments = {"soak_faults",
                                          "--client-process",
                                          uri,
                                          login.string(),
                                          std::to_string(call_timeout_ms),
                                          place.table,
                                          std::to_string(place.span.begin.tv_sec),
                                          std::to_string(place.span.end.tv_sec),
                                          place.folder.string(),
                                          place.tag,
                                          steps_.string(),
                                          answers_.string()};
    std::vector<char *> argv;
    for (auto & argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The process takes nothing of this one but its standard streams: the
    // sockets of the test nodes (their listening ports among them) and of
    // the handles are not opened close-on-exec, and a listening port the
    // second process kept open would go on taking connections for a node
    // the faults ended, none of them answered, where a stopped node refuses
    // them at once.
    posix_spawn_file_actions_t streams_only;
    posix_spawn_file_actions_init(&streams_only);
    posix_spawn_file_actions_addclosefrom_np(&streams_only, STDERR_FILENO + 1);
    const int spawned = ::posix_spawn(&pid_, "/proc/self/exe", &streams_only, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&streams_only);
    if (spawned != 0) {
        pid_ = -1;
        failure_ = fmt::format("posix_spawn: {}", std::strerror(spawned));
        return false;
    }
    if (!wait_for_file(ready_file(answers_), connect_limit)) {
        failure_ = fmt::format("it did not connect within {} s", connect_limit.count());
        return false;
    }
    return true;
}

void second_process::go()
{
    touch(go_file(answers_));
}

// Its answers are written a step at a time to a file of their own, renamed
// once every step ran: each first line of an answer counts.
void second_process::follow(std::atomic<std::size_t> & answered) const
{
    const std::filesystem::path part = answers_.string() + ".part";
    while (!ended_) {
        std::ifstream file{part};
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            count += std::ranges::count(line, ' ') >= 5 ? 1 : 0;
        answered = count;
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
    }
}

bool second_process::finish(std::vector<step_answer> & answers)
{
    struct ending
    {
        std::atomic<bool> & ended;
        ~ending() { ended = true; }
    } ends{ended_};
    const auto until = std::chrono::steady_clock::now() + run_limit;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) break;
        if (ended < 0 && errno != EINTR) {
            failure_ = fmt::format("waitpid: {}", std::strerror(errno));
            return false;
        }
        if (std::chrono::steady_clock::now() > until) {
            failure_ = fmt::format("it did not end within {} s (the call under way hung)", run_limit.count());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure_ = WIFSIGNALED(status) ? fmt::format("it ended on signal {}", WTERMSIG(status))
                                       : fmt::format("it ended with status {}", WEXITSTATUS(status));
        return false;
    }
    std::ifstream file{answers_};
    std::string line;
    while (std::getline(file, line)) {
        step_answer answer;
        std::size_t rows = 0;
        if (!read_answer_head(line, answer, rows)) {
            failure_ = fmt::format("its answers hold '{}'", line);
            return false;
        }
        answer.rows.resize(rows);
        for (auto & row : answer.rows)
            if (!std::getline(file, line) || !read_answer_row(line, row)) {
                failure_ = "its answers end inside a read's rows";
                return false;
            }
        answers.push_back(std::move(answer));
    }
    return true;
}

int run_client_process(const std::vector<std::string> & arguments)
{
    if (arguments.size() != 10) {
        fmt::print(stderr, "soak_faults --client-process: {} arguments, not 10\n", arguments.size());
        return 2;
    }
    const auto & uri = arguments[0];
    std::ifstream login{arguments[1]};
    handle_security material;
    std::getline(login, material.cluster_key);
    std::getline(login, material.user);
    std::getline(login, material.secret_key);
    use_handle_security(material);
    step_place place;
    place.table = arguments[3];
    place.span = {{std::stoll(arguments[4]), 0}, {std::stoll(arguments[5]), 0}};
    place.folder = arguments[6];
    place.tag = arguments[7];
    std::vector<client_step> steps;
    {
        std::ifstream file{arguments[8]};
        for (std::string line; std::getline(file, line);) {
            client_step step;
            if (!read_step_line(line, step)) {
                fmt::print(stderr, "soak_faults --client-process: a step reads '{}'\n", line);
                return 2;
            }
            steps.push_back(std::move(step));
        }
    }
    const std::filesystem::path answers = arguments[9];
    const int call_timeout_ms = std::stoi(arguments[2]);
    yvo_handle_t handle = nullptr;
    yvo_open(&handle, yvo_p_tcp);
    if (!secure_handle(handle) || yvo_option_set_timeout(handle, call_timeout_ms) != yvo_e_ok ||
        yvo_option_set_stabilization_max_wait(handle, stabilization_wait_ms(call_timeout_ms)) != yvo_e_ok ||
        yvo_connect(handle, uri.c_str()) != yvo_e_ok) {
        fmt::print(stderr, "soak_faults --client-process: cannot connect to {}\n", uri);
        yvo_close(handle);
        return 2;
    }
    place.handle = handle;
    touch(ready_file(answers));
    if (!wait_for_file(go_file(answers), connect_limit)) {
        yvo_close(handle);
        return 2;
    }
    const std::filesystem::path part = answers.string() + ".part";
    {
        std::ofstream out{part};
        for (std::size_t s = 0; s < steps.size(); ++s) {
            place.tag = fmt::format("{}_{}", arguments[7], s + 1);
            out << answer_lines(run_step(place, steps[s])) << std::flush;
        }
    }
    yvo_close(handle);
    std::filesystem::rename(part, answers);
    return 0;
}

} // namespace yvo::soak
