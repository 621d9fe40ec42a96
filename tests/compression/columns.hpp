#pragma once

// Columns the codec tests run through every codec: the shapes the codecs
// choose layouts by, at lengths around each of their block boundaries.

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace yvo::compression::testing {

using column = std::vector<std::int64_t>;

inline constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

struct shaped_column
{
    std::string shape;
    column values;
};

// Lengths next to the boundaries of the codecs: linear test (3), streamvbyte
// groups (4) and chunks (256), the 8-value streamvbyte threshold, the inline
// token lists (8), the analysis sample (128, 256) and the dictionary (10,000).
inline const std::vector<std::size_t> & boundary_lengths()
{
    static const std::vector<std::size_t> lengths{1,   2,   3,    4,    5,    7,    8,     9,     15,
                                                  16,  17,  127,  128,  129,  255,  256,   257,   511,
                                                  512, 513, 1024, 1025, 4099, 9999, 10000, 10001, 20011};
    return lengths;
}

inline column make_column(const std::string & shape, std::size_t n, std::uint32_t seed = 7)
{
    std::mt19937_64 random(seed + n);
    column v(n);
    const std::int64_t epoch_ns = 1'797'000'000'000'000'000;
    for (std::size_t i = 0; i < n; ++i) {
        if (shape == "all equal")
            v[i] = -42;
        else if (shape == "increasing timestamps")
            v[i] = epoch_ns + static_cast<std::int64_t>(i) * 1'000'000 +
                   static_cast<std::int64_t>(random() % 20'000);
        else if (shape == "steady timestamps")
            v[i] = epoch_ns + static_cast<std::int64_t>(i) * 1'000'000;
        else if (shape == "random")
            v[i] = static_cast<std::int64_t>(random());
        else if (shape == "small non-negative")
            v[i] = static_cast<std::int64_t>(random() % 100'000);
        else if (shape == "small signed")
            v[i] = static_cast<std::int64_t>(random() % 2'000'001) - 1'000'000;
        else if (shape == "few distinct")
            v[i] = std::int64_t{1} << (random() % 3 * 20);
        else if (shape == "runs")
            v[i] = static_cast<std::int64_t>(i / 50 % 7) * 1000;
        else if (shape == "extremes and nulls") {
            const std::int64_t pick[] = {std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max(), 0, -1, 1};
            v[i] = pick[random() % 5];
        } else if (shape == "sparse nulls")
            v[i] = random() % 16 == 0 ? null_int64 : static_cast<std::int64_t>(random() % 5000);
        else if (shape == "all null")
            v[i] = null_int64;
    }
    return v;
}

inline const std::vector<std::string> & shapes()
{
    static const std::vector<std::string> names{
        "all equal",          "increasing timestamps", "steady timestamps", "random",
        "small non-negative", "small signed",          "few distinct",      "runs",
        "extremes and nulls", "sparse nulls",          "all null"};
    return names;
}

} // namespace yvo::compression::testing
