#include "errors/crypto_error.hpp"
#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

TEST(crypto_error, name_id_and_messages)
{
    const auto & category = yvo::crypto::error_category();
    EXPECT_STREQ(category.name(), "yvo crypto");
    EXPECT_EQ(category.id(), 13);
    EXPECT_EQ(category.message(1), "the provided cryptographic key is invalid");
    EXPECT_EQ(category.message(2), "authentication failed");
    EXPECT_EQ(category.message(3), "a secure channel could not be established because security is disabled");
    EXPECT_EQ(category.message(258), "authentication failed");
    for (const int unknown : {0, 4, 200})
        EXPECT_EQ(category.message(unknown), "unknown error");
    EXPECT_FALSE(boost::system::error_code(0, category).failed());
    EXPECT_TRUE(make_error_code(yvo::crypto::error::invalid_key).failed());
}

TEST(crypto_error, registered_by_id)
{
    EXPECT_EQ(yvo::util::error_category_repository::instance().fetch(13), yvo::crypto::error_category());
}

} // namespace YVO_FILE_ID
