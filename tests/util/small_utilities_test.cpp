#include "util/function_ref.hpp"
#include "util/inplace_function.hpp"
#include "util/ip_score_computer.hpp"
#include "util/safe_string_length.hpp"
#include "util/terminate_handler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace yvo {
namespace YVO_FILE_ID {

TEST(safe_string_length, stops_at_zero_or_maximum)
{
    EXPECT_EQ(safe_string_length("abc", 2), 2u);
    EXPECT_EQ(safe_string_length("abc", 10), 3u);
    EXPECT_EQ(safe_string_length(nullptr, 10), 0u);
}

TEST(ip_score_computer, scores_by_leading_octets_in_common)
{
    const util::ip_score_computer score{boost::asio::ip::make_address("10.1.2.3")};
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"11.1.2.3", 1},   {"10.9.9.9", 8}, {"10.1.9.9", 27}, {"10.1.2.9", 64},
        {"10.1.2.3", 625}, {"::1", 0},      {"fe80::1", 0},
    };
    for (const auto & [address, expected] : cases) {
        EXPECT_EQ(score(boost::asio::ip::make_address(address)), expected) << address;
    }
    EXPECT_EQ(score.ip_v4_score(0x0A010203), 625u);
}

TEST(ip_score_computer, ipv6_local_address_scores_everything_0)
{
    const util::ip_score_computer score{boost::asio::ip::make_address("::1")};
    EXPECT_EQ(score(boost::asio::ip::make_address("10.1.2.3")), 0u);
    EXPECT_EQ(score(boost::asio::ip::make_address("::1")), 0u);
}

using small_function = inplace_function<int(int), 32, 16>;

TEST(inplace_function, empty_one_throws_bad_function_call)
{
    small_function empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(1), std::bad_function_call);
}

TEST(inplace_function, holds_and_moves_a_capturing_callable)
{
    auto owned = std::make_shared<int>(40);
    small_function add{[owned](int x) { return *owned + x; }};
    EXPECT_TRUE(add);
    EXPECT_EQ(add(2), 42);
    EXPECT_EQ(owned.use_count(), 2);

    small_function moved{std::move(add)};
    EXPECT_EQ(moved(1), 41);
    EXPECT_THROW(add(1), std::bad_function_call);

    moved = small_function{};
    EXPECT_EQ(owned.use_count(), 1);
}

TEST(inplace_function, void_result_and_reference_arguments)
{
    inplace_function<void(std::string &), 16> append{[](std::string & text) { text += "!"; }};
    std::string text = "hi";
    append(text);
    EXPECT_EQ(text, "hi!");
}

TEST(function_ref, calls_the_callable_it_refers_to_and_a_void_one_drops_the_result)
{
    int calls = 0;
    auto count = [&calls](int step) { return calls += step; };
    const yvo::function_ref<int(int)> counting{count};
    EXPECT_EQ(counting(2), 2);
    const yvo::function_ref<void(int)> dropping{count};
    dropping(3);
    EXPECT_EQ(calls, 5) << "the callable itself is called, not a copy";
}

TEST(terminate_handler_death, aborts)
{
    EXPECT_DEATH(terminate_handler(), "");
}

} // namespace YVO_FILE_ID
} // namespace yvo
