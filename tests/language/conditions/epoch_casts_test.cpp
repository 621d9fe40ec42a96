#include "language/conditions/epoch_casts.hpp"
#include "language/conditions/reduce.hpp"
#include "language/parse/parse_where.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace yvo::query {
namespace YVO_FILE_ID {

// As preparation hands conditions on: constants folded (-3 a number).
conditional_expression condition_of(const std::string & text)
{
    auto [matched, tree, message] = parse_where("WHERE " + text);
    EXPECT_TRUE(matched) << text << ": " << message;
    return reduce(std::move(tree));
}

__int128 nanoseconds_of(const timespec & time)
{
    return static_cast<__int128>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The lowered condition read at the instant `t` (nanoseconds since the
// epoch) of its column: only the forms the lowering makes are known.
std::optional<bool> holds_at(const conditional_expression & condition, __int128 t)
{
    // AND is decided by a false operand, OR by a true one.
    const auto junction = [t](const auto & node, bool deciding) -> std::optional<bool> {
        const auto left = holds_at(node.lhs, t);
        const auto right = holds_at(node.rhs, t);
        if (left == deciding || right == deciding) return deciding;
        if (!left || !right) return std::nullopt;
        return !deciding;
    };
    if (const auto * both = get_binary<and_>(condition)) return junction(*both, false);
    if (const auto * either = get_binary<or_>(condition)) return junction(*either, true);
    const auto bound = [](const conditional_expression & operand) {
        return nanoseconds_of(std::get<timespec>(operand.base()));
    };
    if (const auto * less_node = get_binary<less>(condition)) return t < bound(less_node->rhs);
    if (const auto * at_least = get_binary<greater_equal>(condition)) return t >= bound(at_least->rhs);
    ADD_FAILURE() << "not a form of the lowering: " << condition.print();
    return std::nullopt;
}

bool compares(const std::string & op, std::int64_t left, std::int64_t right)
{
    if (op == "=") return left == right;
    if (op == "!=") return left != right;
    if (op == "<") return left < right;
    if (op == "<=") return left <= right;
    if (op == ">") return left > right;
    return left >= right;
}

// Every comparison of every unit, the cast on either side, against the
// count the cast gives (truncated toward zero, before the epoch too) at
// instants on and beside the units' edges.
TEST(epoch_casts, a_lowered_cast_holds_where_the_count_compares)
{
    struct unit
    {
        const char * name;
        std::int64_t nanoseconds;
    };
    const std::array units{unit{"epoch_ns", 1}, unit{"epoch_us", 1'000}, unit{"epoch_ms", 1'000'000},
                           unit{"epoch_s", 1'000'000'000}};
    const std::array<const char *, 6> operators{"=", "!=", "<", "<=", ">", ">="};
    const std::array<std::int64_t, 8> counts{-3, -2, -1, 0, 1, 2, 5, 1'704'067'200};
    for (const auto & [name, size] : units) {
        for (const std::string op : operators) {
            for (const std::int64_t count : counts) {
                for (const bool cast_first : {true, false}) {
                    const std::string cast_text = fmt::format("cast(t AS {})", name);
                    const std::string text = cast_first ? fmt::format("{} {} {}", cast_text, op, count)
                                                        : fmt::format("{} {} {}", count, op, cast_text);
                    const auto lowered = lower_epoch_casts(condition_of(text));
                    ASSERT_EQ(lowered.kept, "") << text;
                    for (std::int64_t edge = count - 2; edge <= count + 2; ++edge) {
                        for (const std::int64_t beside : {-1, 0, 1}) {
                            const __int128 t = static_cast<__int128>(edge) * size + beside;
                            const std::int64_t cast = static_cast<std::int64_t>(t / size);
                            const bool expected =
                                cast_first ? compares(op, cast, count) : compares(op, count, cast);
                            EXPECT_EQ(holds_at(lowered.condition, t), expected)
                                << text << " at " << static_cast<std::int64_t>(t)
                                << " ns: " << lowered.condition.print();
                        }
                    }
                }
            }
        }
    }
}

TEST(epoch_casts, the_time_compared_is_the_casts_operand_and_null_stays_unknown)
{
    const timespec eleven_seconds{11, 0};
    const conditional_expression t = identifier{std::string{"t"}};
    EXPECT_EQ(lower_epoch_casts(condition_of("cast(t AS epoch_s) > 10")).condition,
              make_condition(greater_equal{}, t, conditional_expression{eleven_seconds}));
    EXPECT_EQ(lower_epoch_casts(condition_of("NOT (cast(t AS epoch_s) > 10) AND x = 1")).condition,
              make_condition(and_{},
                             make_condition(not_{}, make_condition(greater_equal{}, t,
                                                                   conditional_expression{eleven_seconds})),
                             make_condition(equal{}, identifier{std::string{"x"}}, std::int64_t{1})));
    EXPECT_EQ(lower_epoch_casts(condition_of("cast(t AS epoch_ms) = NULL")).condition,
              make_condition(equal{}, t, conditional_expression{null_value{}}));
    const auto input = condition_of("cast(t AS epoch_us) <= 7 OR y > 2");
    const auto before = clone(input);
    (void)lower_epoch_casts(input);
    EXPECT_EQ(input, before) << "the input is never changed";
}

TEST(epoch_casts, a_cast_elsewhere_is_kept_and_named)
{
    for (const char * text : {"cast(t AS epoch_s) % 60 = 0", "x = 1 OR cast(t AS epoch_ms) IN (1, 2)",
                              "cast(t AS epoch_s) + 1 > 5", "cast(t AS epoch_s) > x"}) {
        const auto lowered = lower_epoch_casts(condition_of(text));
        EXPECT_NE(lowered.kept.find("cast(t as EPOCH_"), std::string::npos) << text << ": " << lowered.kept;
    }
    EXPECT_EQ(lower_epoch_casts(condition_of("x > 1 AND y < 2")).kept, "");
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
