#include "language/parse/fold_operator_chain.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace yvo::query {
namespace YVO_FILE_ID {

// Operators of four levels; "?" makes no result and "!" throws, so that
// which failure decides can be seen.
int level_of(std::string_view op) noexcept
{
    if (op == "*" || op == "!") return 50;
    if (op == "+" || op == "?") return 40;
    if (op == "=") return 30;
    if (op == "&") return 15;
    return 0;
}

std::optional<std::string> join(std::string_view op, std::string lhs, std::string rhs)
{
    if (op == "?") return std::nullopt;
    if (op == "!") throw std::runtime_error{"! between " + lhs + " and " + rhs};
    return "(" + lhs + std::string{op} + rhs + ")";
}

// The fold as written down: level by level from the highest, each level
// left to right, stopping at the first failure.
std::optional<std::string> fold_level_by_level(std::vector<std::string> operands,
                                               std::vector<std::string_view> operators)
{
    for (const int level : {50, 40, 30, 15}) {
        for (std::size_t i = 0; i < operators.size();) {
            if (level_of(operators[i]) != level) {
                ++i;
                continue;
            }
            auto combined = join(operators[i], operands[i], operands[i + 1]);
            if (!combined) return std::nullopt;
            operands[i] = *combined;
            operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            operators.erase(operators.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (operands.size() != 1) return std::nullopt;
    return operands.front();
}

// "ok:<tree>", "none" or "threw:<message>".
template <typename Fold> std::string outcome_of(Fold fold)
{
    try {
        const auto result = fold();
        return result ? "ok:" + *result : "none";
    } catch (const std::runtime_error & failure) {
        return std::string{"threw:"} + failure.what();
    }
}

std::string fold_on_stacks(const std::vector<std::string> & operands,
                           const std::vector<std::string_view> & operators)
{
    return outcome_of([&] {
        return fold_operator_chain<std::string>(
            operands, operators, level_of,
            [](std::string_view op, int level, std::string lhs, std::string rhs) {
                EXPECT_EQ(level, level_of(op));
                return join(op, std::move(lhs), std::move(rhs));
            });
    });
}

struct chain_case
{
    std::vector<std::string_view> operators;
    std::string outcome;
};

TEST(fold_operator_chain, groups_by_level_then_from_the_left)
{
    const chain_case cases[] = {
        {{}, "ok:a"},
        {{"+", "*"}, "ok:(a+(b*c))"},
        {{"*", "+"}, "ok:((a*b)+c)"},
        {{"+", "+", "+"}, "ok:(((a+b)+c)+d)"},
        {{"&", "=", "+", "*"}, "ok:(a&(b=(c+(d*e))))"},
        {{"*", "=", "*", "&", "+"}, "ok:(((a*b)=(c*d))&(e+f))"},
        // The highest level fails first, whatever its place.
        {{"?", "!"}, "threw:! between b and c"},
        {{"!", "?"}, "threw:! between a and b"},
        {{"+", "?", "*", "!"}, "threw:! between (c*d) and e"},
        // At one level the leftmost failure decides.
        {{"?", "+", "?"}, "none"},
        {{"!", "*", "!"}, "threw:! between a and b"},
        {{"=", "?", "&", "!"}, "threw:! between d and e"},
        // A failure below the first one is never reached.
        {{"?", "=", "!"}, "threw:! between c and d"},
        // An operator of no level never combines.
        {{"+", "%"}, "none"},
    };
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f"};
    for (const auto & c : cases) {
        const std::vector<std::string> operands{
            names.begin(), names.begin() + static_cast<std::ptrdiff_t>(c.operators.size() + 1)};
        EXPECT_EQ(fold_on_stacks(operands, c.operators), c.outcome) << ::testing::PrintToString(c.operators);
        EXPECT_EQ(outcome_of([&] { return fold_level_by_level(operands, c.operators); }), c.outcome);
    }
}

TEST(fold_operator_chain, agrees_with_the_level_by_level_fold_on_random_chains)
{
    constexpr std::string_view symbols[] = {"*", "+", "=", "&", "*", "+", "=", "&", "?", "!"};
    std::mt19937 random{45};
    for (int round = 0; round < 2000; ++round) {
        const std::size_t length = random() % 12;
        std::vector<std::string_view> operators;
        std::vector<std::string> operands{"x0"};
        for (std::size_t i = 0; i < length; ++i) {
            operators.push_back(symbols[random() % std::size(symbols)]);
            operands.push_back("x" + std::to_string(i + 1));
        }
        EXPECT_EQ(fold_on_stacks(operands, operators),
                  outcome_of([&] { return fold_level_by_level(operands, operators); }))
            << ::testing::PrintToString(operators);
    }
}

TEST(fold_operator_chain, combines_each_operator_once)
{
    std::vector<std::string_view> operators;
    std::vector<int> operands{1};
    for (int i = 0; i < 10'000; ++i) {
        operators.push_back(i % 3 == 0 ? "*" : i % 3 == 1 ? "+" : "&");
        operands.push_back(1);
    }
    int calls = 0;
    const auto sum = fold_operator_chain<int>(
        operands, operators, level_of, [&](std::string_view, int, int lhs, int rhs) -> std::optional<int> {
            ++calls;
            return lhs + rhs;
        });
    EXPECT_EQ(sum, 10'001);
    EXPECT_EQ(calls, 10'000);
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
