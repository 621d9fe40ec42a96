// yvo-test-node: runs a loopback test cluster until stdin closes or SIGTERM.
//
//   yvo-test-node --nodes N [--port P] [--security none|auth|full --cluster-key FILE --users FILE]
//   yvo-test-node --help
//
// Node i (from 0) listens on 127.0.0.1:P+i; without --port, or with --port 0,
// the system chooses free ports, which the ready line names.
//
// With security, connections open with the session handshake: the cluster key
// file holds the cluster's secret key text, the users file is a user
// configuration file (its "users" with "username" and "public_key", and
// "uid", "superuser" and "default_privileges" for the user's rights). "full"
// also answers plain requests enciphered, as a node that requires encryption.
// Prints "ready yvo://127.0.0.1:P1,..." once every node listens. The nodes
// answer side by side, and each node its connections, each on a thread of
// its own; they keep no log of requests.

#include "auth/file_io.hpp"
#include "node/test_node.hpp"
#include "util/json/text.hpp"

#include <boost/json/value.hpp>
#include <sodium.h>

#include <fmt/format.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

struct arguments
{
    yvo::test_node::cluster_options cluster;
    std::string_view security = "none";
    std::string cluster_key_file;
    std::string users_file;
};

template <typename Number> bool read_number(std::string_view text, Number & value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

std::optional<arguments> parse(int argc, char ** argv)
{
    arguments parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (name == "--nodes") {
            if (!read_number(value, parsed.cluster.nodes) || parsed.cluster.nodes == 0) return std::nullopt;
        } else if (name == "--port") {
            if (!read_number(value, parsed.cluster.first_port)) return std::nullopt;
        } else if (name == "--security") {
            if (value != "none" && value != "auth" && value != "full") return std::nullopt;
            parsed.security = value;
        } else if (name == "--cluster-key") {
            parsed.cluster_key_file = value;
        } else if (name == "--users") {
            parsed.users_file = value;
        } else {
            return std::nullopt;
        }
    }
    if (parsed.security != "none" && (parsed.cluster_key_file.empty() || parsed.users_file.empty())) {
        return std::nullopt;
    }
    return parsed;
}

// Reads a whole file or throws with its name.
std::string file_text(const std::string & path)
{
    std::string text;
    if (auto error = yvo::io::read_file_into_string(path, text))
        throw std::runtime_error(fmt::format("cannot read {}: {}", path, error.message()));
    return text;
}

// What a user of the users file may do: its "uid", "superuser" and
// "default_privileges" as a cluster reads them (a missing one is 0 or
// false); a user given by name and key alone is a superuser, as the files
// written for this program before it checked privileges hold the
// administrator that way.
yvo::test_node::admin_store::user rights_of(const boost::json::object & record)
{
    yvo::test_node::admin_store::user rights;
    const auto * uid = record.if_contains("uid");
    const auto * superuser = record.if_contains("superuser");
    const auto * privileges = record.if_contains("default_privileges");
    if (uid == nullptr && superuser == nullptr && privileges == nullptr) {
        rights.superuser = true;
        return rights;
    }
    if ((uid != nullptr && !uid->is_int64()) || (superuser != nullptr && !superuser->is_bool()) ||
        (privileges != nullptr && !privileges->is_int64()))
        throw std::runtime_error(
            "a user's \"uid\" and \"default_privileges\" are integers, \"superuser\" a boolean");
    if (uid != nullptr) rights.uid = static_cast<std::uint32_t>(uid->as_int64());
    if (superuser != nullptr) rights.superuser = superuser->as_bool();
    if (privileges != nullptr) {
        const auto set = static_cast<std::uint64_t>(privileges->as_int64());
        rights.privileges = (set & 1) != 0 ? 1 : set & 0xFFFFF;
    }
    return rights;
}

void secure(yvo::test_node::cluster & nodes, const arguments & parsed)
{
    std::string secret = file_text(parsed.cluster_key_file);
    nodes.enable_security(secret);
    sodium_memzero(secret.data(), secret.size());
    boost::json::value users;
    if (yvo::json::parse(file_text(parsed.users_file), users).first || !users.is_object() ||
        !users.as_object().contains("users") || !users.as_object().at("users").is_array())
        throw std::runtime_error("the users file is not a user configuration file");
    for (const auto & user : users.as_object().at("users").as_array()) {
        const auto * record = user.if_object();
        const auto * name = record == nullptr ? nullptr : record->if_contains("username");
        const auto * key = record == nullptr ? nullptr : record->if_contains("public_key");
        if (name == nullptr || key == nullptr || !name->is_string() || !key->is_string())
            throw std::runtime_error("a user needs a \"username\" and a \"public_key\"");
        nodes.add_user(std::string{name->as_string()}, std::string{key->as_string()}, rights_of(*record));
    }
    nodes.set_always_encipher(parsed.security == "full");
}

} // namespace

constexpr const char * usage_line =
    "usage: yvo-test-node --nodes N [--port P] [--security none|auth|full --cluster-key FILE --users FILE]\n";

// What --help prints: the usage, the ports the nodes take and how a script
// keeps the nodes up, as tests/node/README.md gives them at length.
constexpr const char * help_text =
    "Runs N test cluster nodes on 127.0.0.1 until its standard input closes, or until SIGTERM or SIGINT,\n"
    "and prints \"ready yvo://127.0.0.1:P1,...\" once every node listens: connect to that URI.\n"
    "\n"
    "  --nodes N          the number of nodes, 1 or more\n"
    "  --port P           node 1 listens on port P, node 2 on P+1, ... up to P+N-1; without --port, or\n"
    "                     with --port 0, the system picks free ports, which the ready line names\n"
    "  --security MODE    none (the default), auth (the session handshake) or full (also enciphered);\n"
    "                     auth and full take --cluster-key FILE (the cluster's secret key) and\n"
    "                     --users FILE (the users that may log in)\n"
    "\n"
    "Started in the background with nothing on its input, it reads end of file at once and stops. A script\n"
    "holds the input open on a FIFO and closes it to stop the nodes:\n"
    "\n"
    "  dir=$(mktemp -d); mkfifo \"$dir/in\"\n"
    "  yvo-test-node --nodes 3 <\"$dir/in\" >\"$dir/out\" &\n"
    "  exec 3>\"$dir/in\"                        # the script holds the input open\n"
    "  until grep -q '^ready ' \"$dir/out\"; do sleep 0.1; done\n"
    "  uri=$(sed -n 's/^ready //p' \"$dir/out\")\n"
    "  ...                                     # the program under test, given \"$uri\"\n"
    "  exec 3>&-                               # end of input: the nodes stop\n"
    "\n"
    "tests/node/README.md has the whole recipe, how to make the key files, and what the nodes model.\n";

int main(int argc, char ** argv)
{
    if (argc == 2 && (std::string_view{argv[1]} == "--help" || std::string_view{argv[1]} == "-h")) {
        std::fputs(usage_line, stdout);
        std::fputs(help_text, stdout);
        return 0;
    }
    const auto parsed = parse(argc, argv);
    if (!parsed) {
        std::fputs(usage_line, stderr);
        std::fputs("yvo-test-node --help tells more.\n", stderr);
        return 2;
    }
    // Every thread started from here on leaves SIGTERM and SIGINT to sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        yvo::test_node::cluster nodes{parsed->cluster};
        // No test reads the program's logs of requests, and a run of days
        // would keep every request in them.
        nodes.keep_request_log(false);
        if (parsed->security != "none") secure(nodes, *parsed);
        std::cout << "ready " << nodes.uri() << std::endl;
        std::thread{[] {
            char byte = 0;
            while (::read(STDIN_FILENO, &byte, 1) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }}.detach();
        int received = 0;
        sigwait(&stop_signals, &received);
        nodes.stop();
    } catch (const std::exception & e) {
        std::fprintf(stderr, "yvo-test-node: %s\n", e.what());
        return 1;
    }
    return 0;
}
