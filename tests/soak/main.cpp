// soak_faults --seconds N --seed S [--operations K] [--timeout-ms T] [--only a,b,...] [--enciphered]
//             [--without word,...] [--changes-beside-reads a,b,...] [--verbose]
// soak_faults --clients [--nodes 1|3] --seconds N --seed S [--from-round R] [--rounds K] [--timeout-ms T]
//             [--unchecked check,...] [--keep-going] [--verbose]
// The fault soak (see soak_run.hpp), or its clients road (clients/clients_road.hpp); the seed is drawn when
// none is given. `--client-process ...` is the clients road's second process.

#include "soak/clients/clients_road.hpp"
#include "soak/fatal_signal_note.hpp"
#include "soak/soak_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> listed_words(const std::string & list)
{
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        if (comma > at) words.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return words;
}

int run_clients_road(int argc, char ** argv)
{
    yvo::soak::clients_options options;
    options.seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clients") continue;
        if (arg == "--verbose" || arg == "--keep-going") {
            (arg == "--verbose" ? options.verbose : options.keep_going) = true;
            continue;
        }
        if (i + 1 >= argc) {
            fmt::print(stderr, "soak_faults: {} needs a value\n", arg);
            return 2;
        }
        const std::map<std::string, std::function<void(const std::string &)>> setters = {
            {"--seconds", [&](const std::string & v) { options.seconds = std::stoull(v); }},
            {"--seed", [&](const std::string & v) { options.seed = std::stoull(v); }},
            {"--nodes", [&](const std::string & v) { options.nodes = std::stoull(v); }},
            {"--from-round", [&](const std::string & v) { options.first_round = std::stoull(v); }},
            {"--rounds", [&](const std::string & v) { options.rounds = std::stoull(v); }},
            {"--timeout-ms", [&](const std::string & v) { options.call_timeout_ms = std::stoi(v); }},
            {"--unchecked", [&](const std::string & v) { options.unchecked = listed_words(v); }},
        };
        const auto setter = setters.find(arg);
        if (setter == setters.end()) {
            fmt::print(stderr,
                       "usage: soak_faults --clients [--nodes 1|3] --seconds N --seed S [--from-round R] "
                       "[--rounds K] [--timeout-ms T] [--unchecked check,...] [--keep-going] [--verbose]\n");
            return 2;
        }
        setter->second(argv[++i]);
    }
    if (options.nodes == 0 || options.call_timeout_ms < 1'000 || options.call_timeout_ms % 1'000 != 0) {
        fmt::print(stderr,
                   "soak_faults: the clients road takes a node or more and a time-out of whole seconds\n");
        return 2;
    }
    yvo::soak::write_notes_on_fatal_signals();
    return yvo::soak::run_clients_road(options);
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc >= 2 && std::string{argv[1]} == "--client-process")
        return yvo::soak::run_client_process({argv + 2, argv + argc});
    if (std::any_of(argv + 1, argv + argc, [](const char * arg) { return std::string{arg} == "--clients"; }))
        return run_clients_road(argc, argv);
    yvo::soak::soak_options options;
    options.seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::uint64_t {
            if (i + 1 >= argc) {
                fmt::print(stderr, "soak_faults: {} needs a value\n", arg);
                std::exit(2);
            }
            return std::stoull(argv[++i]);
        };
        if (arg == "--seconds")
            options.seconds = value();
        else if (arg == "--seed")
            options.seed = value();
        else if (arg == "--operations")
            options.operations = value();
        else if (arg == "--timeout-ms")
            options.call_timeout_ms = static_cast<int>(value());
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--enciphered")
            options.enciphered = true;
        else if ((arg == "--only" || arg == "--without" || arg == "--changes-beside-reads") && i + 1 < argc) {
            auto & into = arg == "--only"      ? options.only
                          : arg == "--without" ? options.without
                                               : options.changes_beside_reads;
            if (arg == "--changes-beside-reads") into.clear();
            for (auto & word : listed_words(argv[++i]))
                into.push_back(std::move(word));
        } else {
            fmt::print(
                stderr,
                "usage: soak_faults --seconds N --seed S [--operations K] [--timeout-ms T] [--only a,b,...] "
                "[--without word,...] [--changes-beside-reads a,b,...] [--enciphered] [--verbose]\n");
            return 2;
        }
    }
    yvo::soak::write_notes_on_fatal_signals();
    return yvo::soak::run_soak(options);
}
