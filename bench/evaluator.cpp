// The row evaluator's comparison kernels, each measured beside a hand-written
// baseline on the same data in the same iteration; the counter "ratio" is
// subject time over baseline time.
//   int64_greater  an int64 column > a constant over 10 M rows beside a loop
//                  that packs the answers 64 bits at a time
//   string_equal   a column of 16-byte strings = a constant beside a memcmp
//                  loop that packs its answers the same way
//   string_like    a column of words LIKE 'b_r%' (matched by characters)
//                  beside the same pattern matched by bytes with the regular
//                  expression engine alone, on ASCII words (argument 0) and
//                  on words of which one in four holds a two-byte letter (1)

#include "language/conditions/lower_condition.hpp"
#include "language/conditions/regex.hpp"
#include "once_through.hpp"
#include "query_results/expressions/operators.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

template <typename Test> std::vector<std::uint64_t> packed(std::size_t n, Test test)
{
    std::vector<std::uint64_t> words((n + 63) / 64);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t word = 0;
        for (unsigned j = 0; j < 64; ++j)
            word |= static_cast<std::uint64_t>(test(i + j)) << j;
        words[i / 64] = word;
    }
    for (; i < n; ++i)
        words[i / 64] |= static_cast<std::uint64_t>(test(i)) << (i % 64);
    return words;
}

void int64_greater(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(10'000'000);
    std::vector<std::int64_t> column(rows);
    std::mt19937_64 rng{5};
    std::uniform_int_distribution<std::int64_t> v{-1000, 1000};
    for (auto & x : column)
        x = v(rng);
    const std::int64_t constant = 17;
    const yvo::query::evaluator_value left{std::span<const std::int64_t>{column}};
    const yvo::query::evaluator_value right{constant};

    yvo::bench::side_by_side(
        state, [&] { return yvo::query::compare(yvo::query::operation::greater, left, right); },
        [&] {
            return packed(rows, [&](std::size_t i) {
                return column[i] != std::numeric_limits<std::int64_t>::min() && column[i] > constant;
            });
        });
}

void string_equal(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(1'000'000);
    std::vector<std::string> column(rows);
    std::mt19937_64 rng{7};
    std::uniform_int_distribution<int> letter{'a', 'c'};
    for (auto & s : column) {
        s.resize(16);
        for (char & c : s)
            c = static_cast<char>(letter(rng));
    }
    const std::string constant = column[rows / 2];
    const yvo::query::evaluator_value left{std::span<const std::string>{column}};
    const yvo::query::evaluator_value right{constant};

    yvo::bench::side_by_side(
        state, [&] { return yvo::query::compare(yvo::query::operation::equal, left, right); },
        [&] {
            return packed(rows, [&](std::size_t i) {
                return column[i].size() == constant.size() &&
                       std::memcmp(column[i].data(), constant.data(), constant.size()) == 0;
            });
        });
}

void string_like(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(1'000'000);
    const bool some_wide = state.range(0) != 0;
    std::vector<std::string> column(rows);
    std::mt19937_64 rng{11};
    const char * ascii[] = {"apple", "apricot", "banana", "blueberry", "cherry", "berry", "beauty", "bayou"};
    const char * wide[] = {"bébé", "b\xC3\xA9rry", "apple", "bayou"};
    for (auto & s : column)
        s = some_wide && rng() % 4 == 0 ? wide[rng() % 4] : ascii[rng() % 8];
    const std::string pattern = yvo::query::to_regex_syntax("b_r%");
    yvo::query::regex characters{true, pattern};
    if (characters.compile()) state.SkipWithError("the pattern does not compile");
    const boost::regex bytes{pattern, boost::regex::extended | boost::regex::optimize};
    const yvo::query::evaluator_value left{std::span<const std::string>{column}};
    const yvo::query::evaluator_value right{yvo::query::regex_reference{&characters}};

    yvo::bench::side_by_side(
        state, [&] { return yvo::query::pattern_match(yvo::query::operation::match, left, right); },
        [&] {
            return packed(rows, [&](std::size_t i) {
                return boost::regex_match(column[i].begin(), column[i].end(), bytes);
            });
        });
}

BENCHMARK(int64_greater)->Unit(benchmark::kMillisecond);
BENCHMARK(string_equal)->Unit(benchmark::kMillisecond);
BENCHMARK(string_like)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace YVO_FILE_ID
