#include "client/readers/torn_column_reads.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"

#include <thread>

namespace yvo::client::detail {

void pause_before_reading_again(std::string_view table, int retry)
{
    const auto pause = torn_read_pause * retry;
    log::emit(log::level::warning,
              "read of table '{}': its columns hold different rows, a write without a transaction met "
              "the read; reading again in {} ms (retry {} of {})",
              table, pause.count(), retry, torn_read_retries);
    std::this_thread::sleep_for(pause);
}

void refuse_torn_read(std::string_view table, int attempts)
{
    throw api_exception(yvo_e_conflict, log::level::error,
                        "The rows of table '{}' changed between the reads of its columns at each of {} "
                        "attempts (a write without a transaction, such as a fast or asynchronous push, "
                        "met the read): nothing of the read is handed out; read again",
                        table, attempts);
}

} // namespace yvo::client::detail
