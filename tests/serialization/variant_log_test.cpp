#include "log_capture.hpp"
#include "serialization/chord/chord_message_codec.hpp"
#include "wire_bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace yvo::test {
namespace YVO_FILE_ID {

TEST(chord_message_codec, undefined_index_is_logged)
{
    log_capture capture;

    const bytes wire{17};
    auto view = view_of(wire);
    chord::chord_message message;
    EXPECT_EQ(serialization::codec<chord::chord_message>::decode(view, message),
              serialization::error::inconsistent_result);
    EXPECT_THAT(capture.messages(), ::testing::Contains("cannot deserialize variant: index 17 is undefined"));
}

} // namespace YVO_FILE_ID
} // namespace yvo::test
