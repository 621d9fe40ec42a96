#include "captured_log.hpp"
#include "network/multiplexer.hpp"
#include "network/raw_client_broker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;

// With debug logging on, a pool tells its creation statistics on every
// hundredth connection it makes, and only then.
class broker_statistics : public ::testing::Test
{
  protected:
    void create(int count)
    {
        for (int i = 0; i < count; ++i) {
            boost::system::error_code error;
            auto connection = pool_.get_client(endpoint_, context_, error);
            ASSERT_TRUE(connection) << error.message();
            kept_.push_back(std::move(connection));
        }
    }

    std::vector<std::string> messages() { return log_.messages(); }

    bool logged(const std::string & text)
    {
        const auto all = messages();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    network::testing::captured_log log_{log::level::debug};
    network::multiplexer loop_{"statistics", static_cast<sys::thread_category>(3), 0};
    network::raw_client_broker pool_{"sync", loop_, std::chrono::milliseconds{1000}, 300,
                                     network::client::client_settings{}};
    // Connections are only built, never connected: no node needs to listen.
    const boost::asio::ip::tcp::endpoint endpoint_{boost::asio::ip::address_v4::loopback(), 9};
    static constexpr const char * context_ = "statistics test";
    std::vector<network::raw_client_broker::client_ptr> kept_;
};

TEST_F(broker_statistics, the_hundredth_creation_logs_the_pools_and_the_ninety_ninth_does_not)
{
    create(99);
    for (const auto & message : messages())
        EXPECT_EQ(message.find("th client"), std::string::npos) << message;
    create(1);
    EXPECT_TRUE(logged("sync - created 100th client (now for 127.0.0.1:9 - context statistics test)"));
    EXPECT_TRUE(logged("sync - context statistics test - 100 creations"));
    EXPECT_TRUE(logged("sync - endpoint 127.0.0.1:9 - 100 entries (0 free)"));
    // A reused connection is no creation: the 200th comes one take later.
    pool_.return_client(kept_.back());
    create(100);
    EXPECT_FALSE(logged("sync - created 200th client (now for 127.0.0.1:9 - context statistics test)"));
    create(1);
    EXPECT_TRUE(logged("sync - created 200th client (now for 127.0.0.1:9 - context statistics test)"));
    EXPECT_TRUE(logged("sync - endpoint 127.0.0.1:9 - 200 entries (0 free)"));
}

} // namespace YVO_FILE_ID
