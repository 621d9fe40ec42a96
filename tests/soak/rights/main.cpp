// soak_rights [--seconds N] [--seed S] [--steps K] [--verbose]
// The rights road (see rights_road.hpp); the seed is drawn when none is given.

#include "soak/rights/rights_road.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char ** argv)
{
    using namespace yvo::soak::rights;
    road_options options;
    options.seed = std::random_device{}();
    const auto usage = [] {
        fmt::print(stderr, "usage: soak_rights [--seconds N] [--seed S] [--steps K] [--verbose]\n");
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&]() -> std::uint64_t {
            if (i + 1 >= argc) usage();
            return std::stoull(argv[++i]);
        };
        if (arg == "--seconds")
            options.seconds = number();
        else if (arg == "--seed")
            options.seed = number();
        else if (arg == "--steps")
            options.steps = number();
        else if (arg == "--verbose")
            options.verbose = true;
        else
            usage();
    }
    return run_road(options);
}
