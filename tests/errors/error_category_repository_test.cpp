#include "errors/error_category_repository.hpp"

#include "errors/table_error_category.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace yvo::util {
namespace YVO_FILE_ID {

constexpr std::array<std::string_view, 3> sample_texts{"", "first", "second"};

class sample_category final : public table_error_category
{
  public:
    explicit sample_category(std::uint8_t id)
        : table_error_category{id, "sample", sample_texts, "unknown sample"}
    {
    }
};

TEST(error_category_repository, constructor_registers_the_outside_categories)
{
    const auto & repository = error_category_repository::instance();
    EXPECT_EQ(repository.fetch(0), boost::system::generic_category());
    EXPECT_EQ(repository.fetch(1), boost::system::system_category());
    EXPECT_EQ(repository.fetch(2), boost::asio::error::get_netdb_category());
    EXPECT_EQ(repository.fetch(3), boost::asio::error::get_addrinfo_category());
    EXPECT_EQ(repository.fetch(4), boost::asio::error::get_misc_category());
    EXPECT_EQ(repository.get_id(boost::system::system_category()), 1);
    EXPECT_EQ(repository.get_id(boost::asio::error::get_misc_category()), 4);
}

TEST(error_category_repository, unknown_ids_resolve_to_generic)
{
    const auto & repository = error_category_repository::instance();
    for (const int id : {11, 200, 255}) {
        EXPECT_EQ(repository.fetch(static_cast<std::uint8_t>(id)), boost::system::generic_category()) << id;
    }
}

TEST(error_category_repository, unregistered_category_has_id_0)
{
    const sample_category never_registered{230};
    EXPECT_EQ(error_category_repository::instance().get_id(never_registered), 0);
}

TEST(error_category_repository, add_grows_and_first_registration_wins)
{
    static const sample_category first{240};
    static const sample_category second{240};
    auto & repository = error_category_repository::instance();
    repository.add(240, &first);
    repository.add(240, &second);
    EXPECT_EQ(&repository.fetch(240), &first);
    EXPECT_EQ(repository.fetch(239), boost::system::generic_category());
    EXPECT_EQ(repository.get_id(second), 240);

    repository.add(1, &first);
    EXPECT_EQ(repository.fetch(1), boost::system::system_category());
}

TEST(identified_error_category, table_messages_use_the_low_byte)
{
    const sample_category category{231};
    EXPECT_EQ(category.message(1), "first");
    EXPECT_EQ(category.message(2 + 256), "second");
    EXPECT_EQ(category.message(0), "unknown sample");
    EXPECT_EQ(category.message(3), "unknown sample");
    EXPECT_TRUE(category.failed(-1));
    EXPECT_FALSE(category.failed(0));
    EXPECT_EQ(category.id(), 231);
}

} // namespace YVO_FILE_ID
} // namespace yvo::util
