// Writes a seed corpus for every fuzz target into <dir>/<target>/: encodings
// of the columns the codec tests use, so that fuzzing starts from blocks of
// every layout rather than from nothing.

#include "compression/codec_cases.hpp"
#include "compression/columns.hpp"
#include "compression/compressor.hpp"
#include "compression/delta4c_rle_tokenizer.hpp"
#include "compression/rle.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using namespace yvo::compression;
using testing::bytes;

void save(const std::filesystem::path & dir, const std::string & target, std::size_t index, std::size_t count,
          const bytes & payload)
{
    const std::filesystem::path folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("seed_" + std::to_string(index)), std::ios::binary);
    const char prefix[2] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    file.write(prefix, 2);
    file.write(reinterpret_cast<const char *>(payload.data()), static_cast<std::streamsize>(payload.size()));
}

// A seed of a structured target: the record's bytes alone, no value count.
void save_record(const std::filesystem::path & dir, const std::string & target, const std::string & name,
                 const bytes & record)
{
    const std::filesystem::path folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("seed_" + name), std::ios::binary);
    file.write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(record.size()));
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes & part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A stamp: two LEB128 words, 32 bytes, a LEB128 word.
bytes stamp(std::uint8_t time)
{
    return join({{time, 2}, bytes(32, 0x5A), {3}});
}

// Valid encodings of the records the structured targets read, written out
// byte by byte: the fuzzer starts from every kind rather than from nothing.
void save_records(const std::filesystem::path & dir)
{
    // ACLs: two users, one repeated; users out of order with multi-byte numbers.
    save_record(dir, "fuzz_acl", "merge", {3, 7, 1, 8, 9, 2, 0, 7, 4, 16});
    save_record(dir, "fuzz_acl", "unordered", {3, 0x90, 0x4E, 0x81, 0x01, 0, 5, 1, 1, 0xFF, 0xFF, 0x03, 2, 2});
    // Entries directories: records out of order with a repeat, then two pairs;
    // a bucket-shaped directory name.
    const bytes record_b = join({{1, 'b', 7, 1}, {2, 0, 0, 0, 0, 0, 0, 0}, {3}});
    const bytes record_a = join({{2, 'a', 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, {0}});
    save_record(dir, "fuzz_entries_directory", "records",
                join({{3, 2, 'd', 0}, record_b, record_a, record_b, {2, 1, 'k', 3, 'o', 'n', 'e', 1, 'j', 0}}));
    save_record(dir, "fuzz_entries_directory", "bucket",
                join({{1, 16}, {'.', '.', 't', 's', '.', 't', '.', 'b', 'k', 't', '.', '0', '0', '0', '0', 0}, record_a, {0}}));
    // Entry records: selector 0 metadata, 1 one version, 2 a version list.
    const bytes version = join({{40, 1}, stamp(1), stamp(2), {4, 0x80, 0x01}});
    save_record(dir, "fuzz_entry_records", "metadata", join({{0, 3, 'e', '1', 0}, version}));
    save_record(dir, "fuzz_entry_records", "version", join({{1}, version}));
    save_record(dir, "fuzz_entry_records", "versions", join({{2, 2}, version, version}));
}

std::string target_name(std::string codec)
{
    std::replace(codec.begin(), codec.end(), ' ', '_');
    return "fuzz_" + codec;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <corpus folder>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    save_records(dir);
    std::size_t index = 0;
    for (const std::string & shape : testing::shapes())
        for (const std::size_t n : {1u, 2u, 9u, 100u, 300u, 10001u}) {
            const testing::column values = testing::make_column(shape, n);
            for (const testing::codec_case & codec : testing::codecs()) {
                bytes encoded;
                if (codec.encode(values.data(), n, encoded))
                    save(dir, target_name(codec.name), index, n, encoded);
            }
            bytes stream(multi_delta_rle_compress_max_size(8 * n) + 1);
            std::uint8_t * end = stream.data() + 1;
            stream.resize(1 + multi_delta_rle_compress(values.data(), n, 64, end, stream.size() - 1));
            if (stream.size() > 1) save(dir, "fuzz_multi_delta_rle", index, n, stream);

            std::vector<std::uint32_t> words(values.begin(), values.end());
            if (const auto pairs = rle_compress(words.data(), n, 0)) {
                bytes container(16 + 5 * pairs->size());
                end = container.data();
                container.resize(rle_container_encode(*pairs, end));
                save(dir, "fuzz_rle_container", index, n, container);
            }

            bytes text(8 * n);
            std::memcpy(text.data(), values.data(), text.size());
            obsolete::data_compressor blob{yvo::slice{text.data(), text.size()}, {}, 1, {}};
            blob.compress();
            save(dir, "fuzz_legacy_blob", index, 0, bytes(blob.output.begin(), blob.output.end()));
            ++index;
        }
    return 0;
}
