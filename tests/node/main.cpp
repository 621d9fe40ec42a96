// yvo-test-node: runs a loopback test cluster until stdin closes or SIGTERM.
//
//   yvo-test-node --nodes N [--port P] [--security none|auth|full --cluster-key FILE --users FILE]
//
// Prints "ready yvo://127.0.0.1:P1,..." once every node listens.

#include "node/test_node.hpp"

#include <fmt/format.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

struct arguments
{
    yvo::test_node::cluster_options cluster;
    std::string_view security = "none";
};

template <typename Number>
bool read_number(std::string_view text, Number & value)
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
        } else if (name != "--cluster-key" && name != "--users") {
            return std::nullopt;
        }
    }
    return parsed;
}

} // namespace

int main(int argc, char ** argv)
{
    const auto parsed = parse(argc, argv);
    if (!parsed) {
        std::fputs("usage: yvo-test-node --nodes N [--port P] [--security none|auth|full --cluster-key FILE "
                   "--users FILE]\n",
                   stderr);
        return 2;
    }
    if (parsed->security != "none") {
        std::fputs("yvo-test-node: security \"auth\" and \"full\" are not supported yet\n", stderr);
        return 1;
    }
    // Every thread started from here on leaves SIGTERM and SIGINT to sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        yvo::test_node::cluster nodes{parsed->cluster};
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
