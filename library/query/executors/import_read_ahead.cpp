#include "query/executors/import_read_ahead.hpp"

#include "errors/result_code.hpp"

namespace yvo::query {

read_batch read_one_batch(import_reader & reader)
{
    read_batch read;
    read.code = reader.read_next(read.batch);
    if (client::is_failure(read.code))
        read.failure = reader.failure();
    else
        read.row_errors = reader.consume_row_errors();
    return read;
}

read_batch batch_read_ahead::take()
{
    read_batch read = next_.get();
    if (!client::is_failure(read.code) && read.batch) start();
    return read;
}

void batch_read_ahead::start()
{
    next_ = thread_.start([this] { return read_one_batch(reader_); });
}

} // namespace yvo::query
