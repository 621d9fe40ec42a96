#pragma once

// An Arrow C stream of one record batch made by hand: get_schema gives
// `root`, get_next gives `batch` once and then the end of the stream. The
// owner fills both (and the children and buffers they point to, which it
// keeps alive); nothing the stream hands out owns memory, so each release
// only marks its record released.

#include <yvo/arrow_c_interface.h>

namespace yvo::test {

struct single_batch_stream
{
    ArrowSchema root{};
    ArrowArray batch{};
    bool sent = false;
    bool released = false;

    static void release_schema(ArrowSchema * schema) { schema->release = nullptr; }
    static void release_array(ArrowArray * array) { array->release = nullptr; }

    ArrowArrayStream stream() { return {&get_schema, &get_next, &last_error, &release, this}; }

  private:
    static single_batch_stream & self(ArrowArrayStream * stream)
    {
        return *static_cast<single_batch_stream *>(stream->private_data);
    }
    static int get_schema(ArrowArrayStream * stream, ArrowSchema * out)
    {
        *out = self(stream).root;
        return 0;
    }
    static int get_next(ArrowArrayStream * stream, ArrowArray * out)
    {
        auto & s = self(stream);
        *out = s.sent ? ArrowArray{} : s.batch;
        s.sent = true;
        return 0;
    }
    static const char * last_error(ArrowArrayStream *) { return nullptr; }
    static void release(ArrowArrayStream * stream)
    {
        self(stream).released = true;
        stream->release = nullptr;
    }
};

} // namespace yvo::test
