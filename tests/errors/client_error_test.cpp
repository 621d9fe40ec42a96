#include "errors/client_error.hpp"
#include "errors/error_category_repository.hpp"

#include <boost/system/generic_category.hpp>
#include <gtest/gtest.h>

namespace YVO_FILE_ID {

TEST(client_error, name_id_and_messages)
{
    const auto & category = yvo::client::error_category();
    EXPECT_STREQ(category.name(), "yvo client");
    EXPECT_EQ(category.id(), 12);
    EXPECT_EQ(category.message(1), "got a future with unexpected status");
    EXPECT_EQ(category.message(257), "got a future with unexpected status");
    EXPECT_EQ(category.message(5), "The iterator is invalid");
    EXPECT_EQ(category.message(13), "The operation is unsupported");
    for (const int unknown : {0, 14, 15, 255})
        EXPECT_EQ(category.message(unknown), "unknown client error");
    EXPECT_EQ(make_error_code(yvo::client::error::skipped).message(),
              "This operation has been skipped because of an error that occurred in another operation.");
}

TEST(client_error, registered_by_id_and_neighbours)
{
    const auto & repository = yvo::util::error_category_repository::instance();
    EXPECT_EQ(repository.fetch(12), yvo::client::error_category());
    EXPECT_EQ(repository.fetch(11), boost::system::generic_category());
    EXPECT_STREQ(repository.fetch(5).name(), "yvo network");
    EXPECT_STREQ(repository.fetch(9).name(), "yvo network");
}

} // namespace YVO_FILE_ID
