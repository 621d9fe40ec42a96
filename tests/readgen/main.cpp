// read_round --seeds 1,2,3 [--tables K] [--max-rows N] [--max-spread-rows N] [--arrow-files DIR] [--verbose]
// The read round (read_round.hpp); scripts/read-round runs longer ones.

#include "readgen/read_round.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

int main(int argc, char ** argv)
{
    yvo::readgen::round_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                fmt::print(stderr, "read_round: {} needs a value\n", arg);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--seeds") {
            const std::string list = value();
            for (std::size_t at = 0; at <= list.size();) {
                const auto comma = std::min(list.find(',', at), list.size());
                if (comma > at) options.seeds.push_back(std::stoull(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else if (arg == "--tables") {
            options.tables_per_seed = std::stoull(value());
        } else if (arg == "--max-rows") {
            options.limits.max_rows = std::stoull(value());
        } else if (arg == "--max-spread-rows") {
            options.limits.max_spread_rows = std::stoull(value());
        } else if (arg == "--arrow-files") {
            options.arrow_folder = value();
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            fmt::print(stderr, "usage: read_round --seeds 1,2,3 [--tables K] [--max-rows N] "
                               "[--max-spread-rows N] [--arrow-files DIR] [--verbose]\n");
            return 2;
        }
    }
    if (options.seeds.empty()) options.seeds = {1};
    return yvo::readgen::run_round(options);
}
