#include "log/logger_config.hpp"

#include <gtest/gtest.h>

namespace yvo::config {
namespace YVO_FILE_ID {

TEST(config_logger, defaults_of_an_unset_section)
{
    const logger section;
    EXPECT_EQ(section.log_level, yvo::log::level::info);
    EXPECT_EQ(section.flush_interval, std::chrono::milliseconds{3000});
    EXPECT_TRUE(section.log_directory.empty());
    EXPECT_TRUE(section.log_to_console);
    EXPECT_FALSE(section.log_to_syslog);
    EXPECT_FALSE(section.json_file_output);
}

} // namespace YVO_FILE_ID
} // namespace yvo::config
