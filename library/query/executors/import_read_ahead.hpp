#pragma once

// IMPORT's reading: the next batch of the file is read on a thread of its
// own while the one before it is converted and pushed.

#include "formats/import_reader.hpp"
#include "util/task_thread.hpp"

#include <yvo/error.h>

#include <future>
#include <memory>
#include <string>

namespace yvo::query {

// One batch as the reader gave it, with the rows it left out meanwhile.
struct read_batch
{
    yvo_error_t code = yvo_e_ok;
    std::shared_ptr<formats::arrow::record_batch> batch;
    row_error_list row_errors;
    // Where and why a failed read stopped, when the reader can tell.
    std::string failure;
};

read_batch read_one_batch(import_reader & reader);

class batch_read_ahead
{
  public:
    explicit batch_read_ahead(import_reader & reader) : reader_{reader} { start(); }

    // The batch read ahead; the read of the next one starts unless this one
    // failed or ended the file.
    read_batch take();

  private:
    void start();

    import_reader & reader_;
    // Declared after what its task reads: a read still running when the
    // statement ends is waited for.
    util::task_thread thread_;
    std::future<read_batch> next_;
};

} // namespace yvo::query
