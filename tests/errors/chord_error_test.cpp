#include "errors/chord_error.hpp"

#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

namespace yvo::chord {
namespace YVO_FILE_ID {

TEST(chord_error, messages_by_value)
{
    const std::pair<int, const char *> cases[] = {
        {0, "unknown chord error"},
        {1, "ring is unstable - retry later"},
        {3, "the ring topology does not match the client's topology"},
        {4, "unexpected reply from the remote node"},
        {12, "the chord operation cannot be performed because it has been disabled"},
        {13, "unknown chord error"},
        {-128, "unknown chord error"},
    };
    for (const auto & [value, text] : cases) {
        EXPECT_EQ(error_category().message(value), text) << value;
    }
}

TEST(chord_error, codes)
{
    const boost::system::error_code code = make_error_code(error::unstable_ring);
    EXPECT_TRUE(code.failed());
    EXPECT_STREQ(code.category().name(), "yvo chord");
    EXPECT_FALSE(make_error_code(static_cast<error>(0)).failed());
}

TEST(chord_error, registered_under_id_6)
{
    auto & repository = util::error_category_repository::instance();
    EXPECT_EQ(&repository.fetch(6), &error_category());
    EXPECT_EQ(repository.get_id(error_category()), 6);
}

TEST(chord_error, a_later_registration_of_id_6_is_ignored)
{
    struct other_category final : util::identified_error_category
    {
        other_category() : identified_error_category{6} {}
        const char * name() const noexcept override { return "other"; }
        std::string message(int) const override { return "other"; }
    };
    static const other_category other;
    auto & repository = util::error_category_repository::instance();
    repository.add(6, &other);
    EXPECT_EQ(&repository.fetch(6), &error_category());
}

} // namespace YVO_FILE_ID
} // namespace yvo::chord
