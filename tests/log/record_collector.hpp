#pragma once

#include "log/log_packet.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace yvo::log::test_support {

// A callback sink's user data that keeps a copy of every record it gets.
struct record_collector
{
    struct record
    {
        level lvl;
        std::string message;
        std::uint32_t process_id;
        std::uint32_t thread_id;
        std::vector<std::pair<std::string, std::string>> client_info;
    };

    static void collect(const log_packet * packet, void * self)
    {
        auto & collector = *static_cast<record_collector *>(self);
        record r{packet->level, std::string{packet->message}, packet->process_id, packet->thread_id, {}};
        for (const auto & pair : packet->client_info)
            r.client_info.emplace_back(pair.first, pair.second);
        const std::lock_guard lock{collector.mutex};
        collector.records.push_back(std::move(r));
    }

    std::vector<std::string> messages()
    {
        const std::lock_guard lock{mutex};
        std::vector<std::string> out;
        for (const auto & r : records)
            out.push_back(r.message);
        return out;
    }

    std::size_t size()
    {
        const std::lock_guard lock{mutex};
        return records.size();
    }

    std::mutex mutex;
    std::vector<record> records;
};

} // namespace yvo::log::test_support
