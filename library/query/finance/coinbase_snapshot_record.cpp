#include "query/finance/coinbase_snapshot_record.hpp"

#include "crypto/skein.hpp"

#include <array>
#include <cstring>
#include <limits>

namespace yvo::finance::coinbase {

namespace {

// What a record starts with; an engine state stored alone, as snapshots were
// before they held records, is told from it by these bytes.
// A record of an earlier form (1: no figures; 2: figures stored, no seal) is
// no record: its snapshot is passed over and replaced.
constexpr std::array<std::uint8_t, 8> snapshot_record_mark{'Y', 'V', 'O', 'B', 'O', 'O', 'K', 3};

class snapshot_record_writer
{
  public:
    explicit snapshot_record_writer(std::vector<std::uint8_t> & out) noexcept : out_{out} {}

    void bytes(const void * data, std::size_t size)
    {
        const auto * from = static_cast<const std::uint8_t *>(data);
        out_.insert(out_.end(), from, from + size);
    }
    void word(std::uint64_t value)
    {
        for (int shift = 0; shift < 64; shift += 8)
            out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void time(const yvo::timespec & t)
    {
        word(static_cast<std::uint64_t>(t.tv_sec));
        word(static_cast<std::uint64_t>(t.tv_nsec));
    }

  private:
    std::vector<std::uint8_t> & out_;
};

class snapshot_record_reader
{
  public:
    explicit snapshot_record_reader(yvo::slice blob) noexcept : blob_{blob} {}

    bool word(std::uint64_t & value) noexcept
    {
        if (left() < 8) return false;
        value = 0;
        for (int k = 0; k < 8; ++k)
            value |= std::uint64_t{blob_.data()[at_ + k]} << (8 * k);
        at_ += 8;
        return true;
    }
    bool time(yvo::timespec & t) noexcept
    {
        std::uint64_t seconds = 0, nanoseconds = 0;
        if (!word(seconds) || !word(nanoseconds) || nanoseconds >= 1'000'000'000) return false;
        t = {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)};
        return true;
    }
    bool seal(snapshot_seal & out) noexcept
    {
        if (left() < out.size()) return false;
        std::memcpy(out.data(), blob_.data() + at_, out.size());
        at_ += out.size();
        return true;
    }
    // `size` bytes, checked against those left before anything is sized.
    bool text(std::uint64_t size, std::string & out)
    {
        if (size > left()) return false;
        out.assign(reinterpret_cast<const char *>(blob_.data() + at_), static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return true;
    }
    bool mark() noexcept
    {
        if (left() < snapshot_record_mark.size() ||
            std::memcmp(blob_.data(), snapshot_record_mark.data(), snapshot_record_mark.size()) != 0)
            return false;
        at_ += snapshot_record_mark.size();
        return true;
    }
    std::size_t left() const noexcept { return blob_.size() - at_; }
    yvo::slice rest() const noexcept { return {blob_.data() + at_, left()}; }

  private:
    yvo::slice blob_;
    std::size_t at_ = 0;
};

constexpr std::int64_t null_sequence = std::numeric_limits<std::int64_t>::min();

} // namespace

void event_tally::add(std::int64_t sequence) noexcept
{
    if (sequence == null_sequence) return;
    ++count;
    sequence_sum += static_cast<std::uint64_t>(sequence);
}

snapshot_seal seal_snapshot(std::string_view key, const snapshot_record & record, yvo::slice state)
{
    crypto::skein_context<4> context{};
    (void)crypto::Skein_256_Init(&context, 256);
    const auto add = [&](const void * data, std::size_t size) {
        if (size != 0)
            (void)crypto::Skein_256_Update(&context, static_cast<const std::uint8_t *>(data), size);
    };
    const auto add_word = [&](std::uint64_t value) {
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
        add(bytes.data(), bytes.size());
    };
    const auto add_text = [&](const void * data, std::size_t size) {
        add_word(size);
        add(data, size);
    };
    add(snapshot_record_mark.data(), snapshot_record_mark.size());
    add_text(key.data(), key.size());
    add_text(record.tables.data(), record.tables.size());
    for (const yvo::timespec & t : {record.events.begin, record.events.end}) {
        add_word(static_cast<std::uint64_t>(t.tv_sec));
        add_word(static_cast<std::uint64_t>(t.tv_nsec));
    }
    add_word(record.tallies.size());
    for (const event_tally & tally : record.tallies) {
        add_word(tally.count);
        add_word(tally.sequence_sum);
    }
    add_word(record.figures.size());
    for (const std::string & figures : record.figures)
        add_text(figures.data(), figures.size());
    add_text(state.data(), state.size());
    snapshot_seal seal{};
    (void)crypto::Skein_256_Final(&context, seal.data());
    return seal;
}

std::vector<std::uint8_t> encode_snapshot(std::string_view key, const snapshot_record & record,
                                          yvo::slice state)
{
    std::vector<std::uint8_t> out;
    const snapshot_seal seal = seal_snapshot(key, record, state);
    out.reserve(snapshot_record_mark.size() + 48 + record.tables.size() + 16 * record.tallies.size() +
                seal.size() + state.size());
    snapshot_record_writer writer{out};
    writer.bytes(snapshot_record_mark.data(), snapshot_record_mark.size());
    writer.word(record.tables.size());
    writer.bytes(record.tables.data(), record.tables.size());
    writer.time(record.events.begin);
    writer.time(record.events.end);
    writer.word(record.tallies.size());
    for (const event_tally & tally : record.tallies) {
        writer.word(tally.count);
        writer.word(tally.sequence_sum);
    }
    writer.bytes(seal.data(), seal.size());
    if (state.size() != 0) writer.bytes(state.data(), state.size());
    return out;
}

bool decode_snapshot(yvo::slice blob, snapshot_record & record, snapshot_seal & seal, yvo::slice & state)
{
    snapshot_record_reader in{blob};
    std::uint64_t size = 0;
    if (!in.mark() || !in.word(size) || !in.text(size, record.tables)) return false;
    if (!in.time(record.events.begin) || !in.time(record.events.end)) return false;
    std::uint64_t count = 0;
    if (!in.word(count) || count > in.left() / 16) return false;
    record.tallies.assign(static_cast<std::size_t>(count), {});
    for (event_tally & tally : record.tallies)
        if (!in.word(tally.count) || !in.word(tally.sequence_sum)) return false;
    record.figures.clear();
    if (!in.seal(seal)) return false;
    state = in.rest();
    return true;
}

} // namespace yvo::finance::coinbase
