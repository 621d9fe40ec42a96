#include "errors/serialization_error.hpp"

#include "errors/error_category_repository.hpp"

#include <gtest/gtest.h>

namespace yvo::serialization {
namespace YVO_FILE_ID {

TEST(serialization_error, messages_by_value)
{
    const std::pair<int, const char *> cases[] = {
        {0, "unknown serialization error"},
        {1, "unexpected byte during unmarshaling"},
        {2, "unexpected end of input stream during unmarshaling"},
        {3, "unmarshaling produced an inconsistent result"},
        {4, "serialization for this type is unsupported"},
        {5, "the data to (de)serialize is too large"},
        {6, "unknown serialization error"},
        {-1, "unknown serialization error"},
        {258, "unexpected end of input stream during unmarshaling"},
    };
    for (const auto & [value, text] : cases) {
        EXPECT_EQ(error_category().message(value), text) << value;
    }
}

TEST(serialization_error, truncated_input_code)
{
    const boost::system::error_code code = make_error_code(error::truncated_input);
    EXPECT_TRUE(code.failed());
    EXPECT_EQ(code.value(), 2);
    EXPECT_STREQ(code.category().name(), "yvo serialization");
    EXPECT_EQ(code.message(), "unexpected end of input stream during unmarshaling");
}

TEST(serialization_error, enumerators_convert_implicitly)
{
    const boost::system::error_code code = error::unsupported;
    EXPECT_EQ(code, make_error_code(error::unsupported));
    EXPECT_EQ(&code.category(), &error_category());
}

TEST(serialization_error, zero_is_not_failed)
{
    EXPECT_FALSE(make_error_code(static_cast<error>(0)).failed());
}

TEST(serialization_error, registered_under_id_10)
{
    const auto & repository = util::error_category_repository::instance();
    EXPECT_EQ(&repository.fetch(10), &error_category());
    EXPECT_EQ(repository.get_id(error_category()), 10);
}

} // namespace YVO_FILE_ID
} // namespace yvo::serialization
