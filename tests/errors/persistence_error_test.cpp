#include "errors/persistence_error.hpp"

#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

namespace yvo::persistence {
namespace YVO_FILE_ID {

TEST(PersistenceErrorCategory, NameAndIdentity)
{
    EXPECT_STREQ(error_category().name(), "yvo persistence");
    EXPECT_EQ(&util::error_category_repository::instance().fetch(8), &error_category());
    EXPECT_EQ(util::error_category_repository::instance().get_id(error_category()), 8);
}

TEST(PersistenceErrorCategory, MessagesByLowByte)
{
    const std::pair<int, const char *> cases[] = {
        {1, "the entry was not found on the disk"},
        {2, "persisted data is corrupted"},
        {3, "the operation is not supported"},
        {4, "invalid argument"},
        {5, "I/O error"},
        {6, "the persisted entry expired"},
        {7, "the persistence layer is busy"},
        {8, "the persistence layer timed out"},
        {9, "the I/O operation has been aborted"},
        {10, "incomplete I/O operation"},
        {11, "disk quota exceeded"},
        {12, "the persisted entry already exists"},
        {13, "the volume is too small"},
        {14, "the entry to store is too large"},
        {15, "the operation is incompatible with the entry type"},
        {16, "the iterator has reached the end"},
        {0, "unknown persistence error"},
        {17, "unknown persistence error"},
        {255, "unknown persistence error"},
        {257, "the entry was not found on the disk"},
    };
    for (const auto & [value, text] : cases)
        EXPECT_EQ(error_category().message(value), text) << value;
}

TEST(PersistenceErrorCategory, CodeRebuiltFromWireEqualsLocalOne)
{
    const boost::system::error_code local = make_error_code(error::not_found);
    const boost::system::error_code received{1, util::error_category_repository::instance().fetch(8)};
    EXPECT_EQ(local, received);
    EXPECT_TRUE(local.failed());
    EXPECT_FALSE(boost::system::error_code(0, error_category()).failed());
    EXPECT_EQ(make_error_code(error::iterator_end).value(), 16);
}

} // namespace YVO_FILE_ID
} // namespace yvo::persistence
