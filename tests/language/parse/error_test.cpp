#include "errors/query_error.hpp"

#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

namespace yvo::query {
namespace YVO_FILE_ID {

TEST(query_error_category, names_its_values_by_their_low_byte)
{
    const auto & category = error_category();
    EXPECT_STREQ(category.name(), "yvo query");
    const std::pair<int, const char *> cases[] = {
        {1, "the query is malformed"},
        {2, "the query expression is invalid"},
        {4, "the regular expression is invalid"},
        {5, "the query is invalid"},
        {0, "unknown query error"},
        {3, "unknown query error"},
        {6, "unknown query error"},
        {260, "the regular expression is invalid"},
    };
    for (const auto & [value, text] : cases)
        EXPECT_EQ(category.message(value), text) << value;
}

TEST(query_error_category, makes_failed_codes_that_compare_by_category)
{
    const auto code = make_error_code(error::malformed_query);
    EXPECT_TRUE(code.failed());
    EXPECT_STREQ(code.category().name(), "yvo query");
    EXPECT_EQ(code.message(), "the query is malformed");
    EXPECT_EQ(make_error_code(error::invalid_query), boost::system::error_code(error::invalid_query));
    EXPECT_NE(make_error_code(error::invalid_query),
              boost::system::error_code(5, boost::system::generic_category()));
}

TEST(query_error_category, is_registered_under_its_identity)
{
    EXPECT_EQ(&util::error_category_repository::instance().fetch(14), &error_category());
}

} // namespace YVO_FILE_ID
} // namespace yvo::query
