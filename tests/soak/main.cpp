// soak_faults --seconds N --seed S [--operations K] [--timeout-ms T] [--only a,b,...] [--enciphered]
//             [--without word,...] [--changes-beside-reads a,b,...] [--verbose]
// The fault soak (see soak_run.hpp); the seed is drawn when none is given.

#include "soak/fatal_signal_note.hpp"
#include "soak/soak_run.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char ** argv)
{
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
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                if (comma > at) into.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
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
