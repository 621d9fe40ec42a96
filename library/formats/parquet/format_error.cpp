#include "formats/parquet/format_error.hpp"

#include "formats/arrow/builders.hpp"

#include <fmt/format.h>

#include <exception>
#include <new>

namespace yvo::formats::parquet {

void fail(const std::string & message)
{
    throw format_error(message);
}

void fail_within(std::string_view where)
{
    try {
        throw;
    } catch (const formats::arrow::status_error & e) {
        if (e.code() == formats::arrow::status_code::out_of_memory) throw;
        fail(fmt::format("{}: {}", where, e.what()));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception & e) {
        fail(fmt::format("{}: {}", where, e.what()));
    }
}

} // namespace yvo::formats::parquet
