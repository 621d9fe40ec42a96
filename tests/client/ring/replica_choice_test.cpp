#include "client/ring/replica_choice.hpp"

#include "client/support/fake_cluster.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::client;
using test_support::scripted_requests;
using test_support::simulated_ring;

struct replicas
{
    simulated_ring cluster;
    scripted_requests requests;
    node_client_ring_thread_safe ring;

    explicit replicas(std::size_t count) : cluster{count}
    {
        requests.answer = [this](const auto & endpoint, const auto & request, auto & reply) {
            return cluster(endpoint, request, reply);
        };
        ring.requests = &requests;
        ring.endpoints.insert(cluster.nodes[0].endpoint);
    }

    chord::detail::ratings rate(std::uint32_t factor, const char * local = "0.0.0.0")
    {
        chord::detail::ratings rated;
        EXPECT_FALSE(rate_replicas(ring, factor, boost::asio::ip::make_address(local),
                                   cluster.nodes[1].reference, chord::carrier_type::none, false, rated));
        return rated;
    }
};

TEST(replica_rating, the_count_follows_the_replication_factor_and_the_ring_size)
{
    struct case_t
    {
        std::size_t nodes;
        std::uint32_t factor;
        std::uint32_t rated;
    };
    for (const auto & [nodes, factor, rated] : {case_t{10, 1, 1}, case_t{10, 8, 5}, case_t{3, 5, 3}}) {
        replicas fixture{nodes};
        const auto ratings = fixture.rate(factor);
        EXPECT_EQ(ratings.count, rated) << nodes << " " << factor;
        for (std::uint32_t i = 0; i < ratings.count; ++i) {
            EXPECT_EQ(ratings.nodes[i], fixture.cluster.nodes[(1 + i) % nodes]);
            EXPECT_EQ(ratings.scores[i], 1);
        }
    }
}

TEST(replica_rating, closeness_to_the_local_address)
{
    replicas fixture{3};
    const auto ratings = fixture.rate(3, "10.0.0.2");
    EXPECT_EQ(ratings.scores[0], 625);
    EXPECT_EQ(ratings.scores[1], 64);
    EXPECT_EQ(ratings.scores[2], 64);
}

TEST(replica_rating, a_later_lookup_failure_keeps_what_was_rated)
{
    replicas fixture{3};
    fixture.cluster.down = {0, 1, 2};
    {
        const std::unique_lock lock{fixture.ring.mutex};
        fixture.ring.map.insert_or_replace(fixture.cluster.arc_of(1));
    }
    const auto ratings = fixture.rate(3);
    EXPECT_EQ(ratings.count, 1u);

    chord::detail::ratings none;
    EXPECT_TRUE(rate_replicas(fixture.ring, 3, {}, fixture.cluster.nodes[0].reference,
                              chord::carrier_type::none, false, none));
    EXPECT_EQ(none.count, 0u);
}

TEST(replica_choice, weighted_draws_and_zero_ratings)
{
    replica_engine engine;
    chord::detail::ratings rated;
    rated.count = 2;
    rated.nodes[0].reference = yvo::id{1, 0, 0, 0};
    rated.nodes[1].reference = yvo::id{2, 0, 0, 0};
    rated.scores = {0, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(&choose_replica(rated, engine), &rated.nodes[0]);

    rated.scores = {625, 1, 0, 0, 0};
    bool second = false;
    for (int i = 0; i < 20000 && !second; ++i)
        second = &choose_replica(rated, engine) == &rated.nodes[1];
    EXPECT_TRUE(second);

    rated.count = 1;
    rated.scores = {0, 1000, 0, 0, 0};
    EXPECT_EQ(&choose_replica(rated, engine), &rated.nodes[0]);
}

} // namespace YVO_FILE_ID
