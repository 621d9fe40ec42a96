// soak_writes [--seconds N] [--seed S] [--rounds K] [--skip feature,...] [--no-reduce] [--verbose]
// The write road (see road.hpp); the seed is drawn when none is given.

#include "soak/writes/road.hpp"
#include "soak/writes/steps.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char ** argv)
{
    using namespace yvo::soak::writes;
    road_options options;
    options.seed = std::random_device{}();
    const auto usage = [] {
        fmt::print(
            stderr,
            "usage: soak_writes [--seconds N] [--seed S] [--rounds K] [--skip feature,...] [--no-reduce] "
            "[--verbose]\n  features: {}\n",
            fmt::join(skippable_features(), ", "));
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto text = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--seconds")
            options.seconds = std::stoull(text());
        else if (arg == "--seed")
            options.seed = std::stoull(text());
        else if (arg == "--rounds")
            options.rounds = std::stoull(text());
        else if (arg == "--no-reduce")
            options.reduce = false;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--skip") {
            const auto list = text();
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                const auto name = list.substr(at, comma - at);
                if (!name.empty()) {
                    if (std::ranges::find(skippable_features(), name) == skippable_features().end()) usage();
                    options.skipped.insert(name);
                }
                at = comma + 1;
            }
        } else {
            usage();
        }
    }
    return run_road(options);
}
