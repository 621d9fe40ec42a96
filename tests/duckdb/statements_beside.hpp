#pragma once

// Statements that another thread runs on the probe's handle, one after the
// other and again from the first, while the probe's own statements go on:
// pushes beside reads and definition changes of the same handle. Stopping
// tells how many ran, how many were refused whole for a change of the
// table meanwhile, and the first that failed.

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace yvo::duckdb_probe {

class statements_beside
{
  public:
    statements_beside(yvo_handle_t handle, std::vector<std::string> statements)
        : handle_{handle}, statements_{std::move(statements)}, thread_{[this] { run(); }}
    {
    }
    ~statements_beside() { stop(); }
    statements_beside(const statements_beside &) = delete;
    statements_beside & operator=(const statements_beside &) = delete;

    // Ends the runs after the one under way; what ran: "N ran, M failed"
    // and the first failure's statement, code and message.
    std::string stop()
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        const std::lock_guard lock{mutex_};
        std::string out = fmt::format("{} ran, {} failed", ran_, failed_);
        if (refused_ != 0) out += fmt::format(", {} refused as the table changed meanwhile", refused_);
        if (!first_failure_.empty()) out += ": " + first_failure_;
        return out;
    }

  private:
    // A push that met two changes of the table's columns at once (a DROP and
    // an ADD) cannot be told from one that met the table made again under
    // its name, nor can one whose columns a DROP and a RENAME numbered and
    // named anew between its sending and its retry: it is refused whole,
    // saying so, and stores nothing. That is a true answer, not a failure of
    // the statement's.
    static bool refused_for_a_change(yvo_error_t code, const yvo_query_result_t * result)
    {
        if (code != yvo_e_column_not_found || result == nullptr) return false;
        const std::string_view message{result->error_message.data, result->error_message.length};
        const bool changed =
            message.find("was changed while the push was sent") != std::string_view::npos ||
            message.find("were numbered or named anew while the push was sent") != std::string_view::npos;
        return changed && message.find("Nothing of the push is stored.") != std::string_view::npos;
    }

    void run()
    {
        for (std::size_t next = 0; !stopping_ && !statements_.empty();
             next = (next + 1) % statements_.size()) {
            yvo_query_result_t * result = nullptr;
            const yvo_error_t code = yvo_query(handle_, statements_[next].c_str(), &result);
            const std::lock_guard lock{mutex_};
            ++ran_;
            if (code != yvo_e_ok && refused_for_a_change(code, result)) {
                ++refused_;
            } else if (code != yvo_e_ok && failed_++ == 0)
                first_failure_ = fmt::format(
                    "{}: 0x{:08X} {}", statements_[next].substr(0, 200), static_cast<unsigned>(code),
                    result != nullptr ? std::string{result->error_message.data, result->error_message.length}
                                      : std::string{});
            yvo_release(handle_, result);
        }
    }

    yvo_handle_t handle_;
    std::vector<std::string> statements_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::size_t ran_ = 0;
    std::size_t failed_ = 0;
    std::size_t refused_ = 0;
    std::string first_failure_;
    // Last: it starts once the rest is made.
    std::thread thread_;
};

} // namespace yvo::duckdb_probe
