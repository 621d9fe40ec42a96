#include "errors/kernel_error.hpp"

#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace yvo::kernel {
namespace YVO_FILE_ID {

TEST(kernel_error, messages_by_value)
{
    const std::pair<int, const char *> cases[] = {
        {0, "unknown kernel error"},
        {1, "the entry was not found"},
        {7, "internal kernel error"},
        {12, "the entry type is incompatible with this operation"},
        {19, "the entry is already tagged with the given tag"},
        {20, "the entry is not tagged with the given tag"},
        {23, "unknown or invalid message ID"},
        {29, "the asynchronous write pipeline is full"},
        {30, "unknown kernel error"},
        {257, "the entry was not found"},
        {-255, "the entry was not found"},
        {-1, "unknown kernel error"},
    };
    for (const auto & [value, text] : cases) {
        EXPECT_EQ(error_category().message(value), text) << value;
    }
}

TEST(kernel_error, every_known_value_has_its_own_text)
{
    std::set<std::string> texts;
    for (int value = 1; value <= 29; ++value)
        texts.insert(error_category().message(value));
    EXPECT_EQ(texts.size(), 29u);
    EXPECT_FALSE(texts.contains("unknown kernel error"));
}

TEST(kernel_error, codes)
{
    const boost::system::error_code code = make_error_code(error::unexpected_value);
    EXPECT_TRUE(code.failed());
    EXPECT_STREQ(code.category().name(), "yvo kernel");
    EXPECT_EQ(code.message(), "unexpected value");
    EXPECT_FALSE(make_error_code(static_cast<error>(0)).failed());
}

TEST(kernel_error, registered_under_id_7)
{
    const auto & repository = util::error_category_repository::instance();
    EXPECT_EQ(&repository.fetch(7), &error_category());
    EXPECT_EQ(repository.get_id(error_category()), 7);
}

TEST(kernel_error, another_object_with_the_same_id_is_the_same_category)
{
    const kernel_error_category other;
    EXPECT_TRUE(other == error_category());
    EXPECT_EQ(util::error_category_repository::instance().get_id(other), 7);
    const boost::system::error_code code{1, other};
    EXPECT_EQ(code, make_error_code(error::not_found));
}

} // namespace YVO_FILE_ID
} // namespace yvo::kernel
