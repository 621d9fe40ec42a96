#include "client/handle/handle_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::client::handle_registry;
using yvo::client::node_client_base;

// The registry never reads through what it holds: any address stands for a
// handle here.
struct fake_handles
{
    alignas(8) unsigned char storage[16][8]{};
    node_client_base * at(std::size_t i) { return reinterpret_cast<node_client_base *>(storage[i]); }
};

std::uintptr_t value(const void * token)
{
    return reinterpret_cast<std::uintptr_t>(token);
}

TEST(handle_registry, a_token_lies_above_user_space_and_finds_only_its_handle)
{
    fake_handles handles;
    const void * token = handle_registry::add(handles.at(0));
    EXPECT_GE(value(token), std::uintptr_t{1} << 48);
    EXPECT_EQ(value(token) & 0xFFFF'FFFFu, 0u);
    EXPECT_EQ(handle_registry::find(token), handles.at(0));
    // The handle's own address, NULL and small numbers are no tokens.
    EXPECT_EQ(handle_registry::find(handles.at(0)), nullptr);
    EXPECT_EQ(handle_registry::find(nullptr), nullptr);
    EXPECT_EQ(handle_registry::find(reinterpret_cast<const void *>(std::uintptr_t{1})), nullptr);
    // A handle token names no handed-out object.
    EXPECT_EQ(handle_registry::owner_of(token), nullptr);
    EXPECT_EQ(handle_registry::remove(token), handles.at(0));
}

TEST(handle_registry, a_closed_handle_is_never_found_again_even_when_its_address_serves_a_new_one)
{
    fake_handles handles;
    const void * first = handle_registry::add(handles.at(0));
    EXPECT_EQ(handle_registry::remove(first), handles.at(0));
    EXPECT_EQ(handle_registry::remove(first), nullptr) << "given back once";
    EXPECT_EQ(handle_registry::find(first), nullptr);

    // A new handle at the very same address gets a token of its own; the
    // stale one still finds nothing.
    const void * second = handle_registry::add(handles.at(0));
    EXPECT_NE(second, first);
    EXPECT_EQ(handle_registry::find(second), handles.at(0));
    EXPECT_EQ(handle_registry::find(first), nullptr);
    EXPECT_EQ(handle_registry::remove(first), nullptr);
    EXPECT_EQ(handle_registry::remove(second), handles.at(0));
}

TEST(handle_registry, object_tokens_name_their_handle_until_it_closes)
{
    fake_handles handles;
    const void * owner = handle_registry::add(handles.at(0));
    const void * other = handle_registry::add(handles.at(1));
    std::set<const void *> tokens{owner, other};
    for (int i = 0; i < 100; ++i) {
        const void * object = handle_registry::new_object_token(i % 2 == 0 ? owner : other);
        ASSERT_TRUE(tokens.insert(object).second) << "never handed out twice";
        EXPECT_EQ(handle_registry::owner_of(object), handles.at(i % 2));
        EXPECT_EQ(handle_registry::find(object), nullptr) << "an object token is no handle";
        EXPECT_EQ(handle_registry::remove(object), nullptr);
    }
    const void * object = handle_registry::new_object_token(owner);
    EXPECT_EQ(handle_registry::new_object_token(object), nullptr) << "objects hand out nothing";
    EXPECT_EQ(handle_registry::new_object_token(nullptr), nullptr);

    handle_registry::remove(owner);
    EXPECT_EQ(handle_registry::owner_of(object), nullptr);
    EXPECT_EQ(handle_registry::new_object_token(owner), nullptr);
    EXPECT_EQ(handle_registry::owner_of(handle_registry::new_object_token(other)), handles.at(1));
    handle_registry::remove(other);
}

TEST(handle_registry, threads_open_look_up_and_close_at_once)
{
    fake_handles handles;
    const std::size_t before = handle_registry::size();
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                const void * token = handle_registry::add(handles.at(t));
                const void * object = handle_registry::new_object_token(token);
                if (handle_registry::find(token) != handles.at(t)) ++misses;
                if (handle_registry::owner_of(object) != handles.at(t)) ++misses;
                if (handle_registry::remove(token) != handles.at(t)) ++misses;
                if (handle_registry::owner_of(object) != nullptr) ++misses;
            }
        });
    }
    for (auto & thread : threads)
        thread.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(handle_registry::size(), before);
}

} // namespace YVO_FILE_ID
