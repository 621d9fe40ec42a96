#pragma once

// The threads a node answers its connections on: one a connection, each with
// a context of its own that runs the connection's socket, timer and
// handlers. A read whose work grows with the tables then holds its own
// connection, not the node's others, and a small request still costs no
// hand-off between threads: the thread that reads it answers it and sends
// the reply. A thread ends once its connection is gone and nothing is left
// to run on its context; ended ones are joined as new ones start, the rest
// when the node stops.

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace yvo::test_node {

class connection_threads
{
  public:
    struct connection_thread
    {
        boost::asio::io_context context{1};
        std::thread runner;
        std::atomic<bool> ended = false;
    };

    connection_threads() = default;
    connection_threads(const connection_threads &) = delete;
    connection_threads & operator=(const connection_threads &) = delete;
    ~connection_threads() { stop(); }

    // A context for a new connection, after joining the threads that ended;
    // what is posted to it runs once `start` starts its thread.
    connection_thread & add()
    {
        const std::lock_guard guard{mutex_};
        std::erase_if(threads_, [](connection_thread & thread) {
            if (!thread.ended.load(std::memory_order_acquire)) return false;
            thread.runner.join();
            return true;
        });
        return threads_.emplace_back();
    }

    static void start(connection_thread & added)
    {
        added.runner = std::thread{[&added] {
            added.context.run();
            added.ended.store(true, std::memory_order_release);
        }};
    }

    // Stops every context within its current handler and joins its thread;
    // the contexts, and what was left to run on them, stay until `clear`.
    void stop()
    {
        const std::lock_guard guard{mutex_};
        for (auto & thread : threads_) {
            thread.context.stop();
            if (thread.runner.joinable()) thread.runner.join();
        }
    }

    // Once stopped: drops the contexts with the handlers they still held.
    void clear()
    {
        const std::lock_guard guard{mutex_};
        threads_.clear();
    }

    // The threads not yet joined (for tests).
    std::size_t size() const
    {
        const std::lock_guard guard{mutex_};
        return threads_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::list<connection_thread> threads_;
};

} // namespace yvo::test_node
