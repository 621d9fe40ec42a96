// A program that uses the library and starts a child (fork and exec) hands
// the child none of the library's descriptors: its connections, the test
// node's listening sockets and connections, its event loops' descriptors.
// A child that held a node's listening socket made a node that was ended
// look alive, and one holding a connection keeps it open after the library
// closed it.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "hourly_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include <fcntl.h>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// What each open descriptor of the process is (its /proc link).
std::map<int, std::string> open_descriptors()
{
    std::map<int, std::string> found;
    std::error_code error;
    for (const auto & entry : std::filesystem::directory_iterator{"/proc/self/fd", error}) {
        const int descriptor = std::stoi(entry.path().filename().string());
        std::error_code unread;
        const auto target = std::filesystem::read_symlink(entry.path(), unread);
        if (!unread) found.emplace(descriptor, target.string());
    }
    return found;
}

TEST(descriptors_closed_on_exec, no_descriptor_opened_since_the_handle_survives_exec)
{
    const auto before = open_descriptors();
    {
        connected_cluster c{2};
        // Connections to both nodes, for a write and a read of every shard.
        create_hourly_table(c.handle, "hourly", 1'700'000'000, 48);
        const char * columns[] = {"v"};
        const yvo_bulk_reader_table_t table{"hourly", nullptr, 0};
        yvo_bulk_reader_t reader = nullptr;
        ASSERT_EQ(yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader), yvo_e_ok)
            << last_error(c.handle).second;
        yvo_exp_batch_push_table_data_t * data = nullptr;
        EXPECT_EQ(yvo_bulk_reader_get_data(reader, &data, 0), yvo_e_ok);
        yvo_release(c.handle, data);
        yvo_release(c.handle, reader);

        std::size_t sockets = 0;
        for (const auto & [descriptor, what] : open_descriptors()) {
            const auto earlier = before.find(descriptor);
            if (earlier != before.end() && earlier->second == what) continue;
            const int flags = ::fcntl(descriptor, F_GETFD);
            // The directory listing's own descriptor is closed by now.
            if (flags < 0) continue;
            if (what.starts_with("socket:")) ++sockets;
            EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << descriptor << " (" << what
                                             << ") is inherited by a program the host starts";
        }
        // The nodes' listening sockets and connections, and the handle's.
        EXPECT_GE(sockets, 4U);
    }
}

} // namespace YVO_FILE_ID
