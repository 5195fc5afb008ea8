// Range coder speed: one thread through the group functions (no pool), and
// whole payloads through the public calls on their 8-worker pool. Bytes per
// second are input (decoded) bytes. Counters give the coded size against the
// order-0 entropy of the input.
#include <benchmark/benchmark.h>
#include <zova/range_coder.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/cpu_level.hpp"
#include "entropy/range_coder_group.hpp"
#include "payloads.hpp"

namespace {

namespace rc = zova::rc;
using bench_payloads::Bytes;

struct Payload {
    std::string name;
    std::vector<Bytes> pieces;  // the buffers handed to the coder
    Bytes joined;
};

const std::vector<Payload>& payloads() {
    static const std::vector<Payload> all = [] {
        const bench_payloads::FramePayload frame = bench_payloads::frame_payload();
        std::vector<Payload> list;
        list.push_back({"frame", {frame.bitmap, frame.handles, frame.bricks}, frame.joined()});
        Bytes skewed = bench_payloads::skewed_bytes(16u << 20);
        list.push_back({"skewed16M", {skewed}, skewed});
        return list;
    }();
    return all;
}

struct Writer {
    ZOVAbufferWriter w{};
    Writer() { zova_buffer_writer_create(&w, 0); }
    Writer(const Writer&) = delete;
    ~Writer() { zova_buffer_writer_destroy(&w); }
};

// The sizes and pointers of a payload's pieces, as zova_rc_encode_multi takes them.
struct Views {
    std::vector<uint64_t> sizes;
    std::vector<const uint8_t*> bufs;
    explicit Views(const Payload& p) {
        for (const Bytes& piece : p.pieces) {
            sizes.push_back(piece.size());
            bufs.push_back(piece.data());
        }
    }
    uint32_t count() const { return static_cast<uint32_t>(sizes.size()); }
};

Bytes encode_stream(const Payload& p) {
    const Views v(p);
    Writer out;
    if (zova_rc_encode_multi(v.count(), v.sizes.data(), v.bufs.data(), &out.w) != ZOVA_SUCCESS)
        std::abort();
    return Bytes(out.w.buf, out.w.buf + out.w.len);
}

uint64_t get_le(const uint8_t* src, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | src[i];
    return v;
}

void set_size_counters(benchmark::State& state, const Payload& p) {
    const Bytes stream = encode_stream(p);
    const double entropy = bench_payloads::entropy_bytes(p.joined);
    const uint64_t groups = get_le(stream.data() + rc::FREQ_TABLE_BYTES, 4);
    const double framing =
        double(rc::HEADER_BYTES + groups * (rc::GROUP_ENTRY_BYTES + rc::FLUSH_BYTES));
    state.counters["input_B"] = double(p.joined.size());
    state.counters["coded_B"] = double(stream.size());
    state.counters["entropy_B"] = entropy;
    state.counters["framing_B"] = framing;  // table, group entries, flushes
    // Coded size above entropy, in percent, with and without the framing.
    state.counters["over_entropy_%"] = 100.0 * (double(stream.size()) / entropy - 1.0);
    state.counters["over_entropy+framing_%"] =
        100.0 * (double(stream.size()) / (entropy + framing) - 1.0);
}

// Counting, scaling and every group coded on this thread (side by side, as
// a pool worker does with its groups).
void encode_one_thread(benchmark::State& state, const Payload& p) {
    const uint64_t total = p.joined.size();
    const Views v(p);
    const rc::Input input{v.count(), v.sizes.data(), v.bufs.data()};
    // One writer per group, as the pool workers have.
    std::vector<Writer> outs((total + ZOVA_RC_GROUP_SIZE - 1) / ZOVA_RC_GROUP_SIZE);
    std::vector<rc::EncodeJob> jobs;
    for (uint64_t start = 0; start < total; start += ZOVA_RC_GROUP_SIZE) {
        const uint64_t n = std::min<uint64_t>(ZOVA_RC_GROUP_SIZE, total - start);
        jobs.push_back({start, n, &outs[jobs.size()].w});
    }
    std::vector<ZOVAerror> statuses(jobs.size());
    rc::Model model;
    for (auto _ : state) {
        uint64_t counts[256] = {};
        for (const Bytes& piece : p.pieces)
            rc::count_bytes(piece.data(), piece.size(), counts);
        rc::scale_counts(counts, total, &model);
        for (Writer& out : outs)
            zova_buffer_writer_reset(&out.w);
        rc::encode_groups(model, input, jobs.data(), static_cast<uint32_t>(jobs.size()),
                          statuses.data());
        for (ZOVAerror status : statuses) {
            if (status != ZOVA_SUCCESS)
                std::abort();
        }
        benchmark::DoNotOptimize(outs.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
    set_size_counters(state, p);
}

// Table rebuild and every group decoded on this thread (side by side, as a
// pool worker does with its groups).
void decode_on(benchmark::State& state, const Payload& p, zova::CpuLevel level) {
    const Bytes stream = encode_stream(p);
    const uint8_t* data = stream.data();
    const uint64_t groups = get_le(data + rc::FREQ_TABLE_BYTES, 4);
    auto tables = std::make_unique<rc::DecodeTables>();
    Bytes out(p.joined.size());
    std::vector<rc::DecodeJob> jobs;
    uint64_t outPos = 0;
    for (uint64_t g = 0; g < groups; g++) {
        const uint8_t* entry = data + rc::HEADER_BYTES + rc::GROUP_ENTRY_BYTES * g;
        const uint64_t offset = get_le(entry, 8);
        const uint64_t length = get_le(entry + 8, 8);
        const uint64_t end = g + 1 < groups ? get_le(entry + 16, 8) : stream.size();
        jobs.push_back({data + offset, end - offset, out.data() + outPos, length});
        outPos += length;
    }
    std::vector<ZOVAerror> statuses(groups);
    for (auto _ : state) {
        for (uint32_t s = 0; s < rc::NUM_SYMBOLS; s++)
            tables->model.freq[s] = static_cast<uint16_t>(get_le(data + 2 * s, 2));
        rc::build_decode_tables(tables.get());
        rc::decode_groups_on(level, *tables, jobs.data(), static_cast<uint32_t>(groups),
                             statuses.data());
        benchmark::DoNotOptimize(out.data());
    }
    for (ZOVAerror status : statuses) {
        if (status != ZOVA_SUCCESS)
            state.SkipWithError("a group failed");
    }
    if (out != p.joined)
        state.SkipWithError("decoded bytes differ from the input");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.joined.size()));
}

// The public calls, pool creation included.
void encode_pool(benchmark::State& state, const Payload& p) {
    const Views v(p);
    Writer out;
    for (auto _ : state) {
        zova_buffer_writer_reset(&out.w);
        if (zova_rc_encode_multi(v.count(), v.sizes.data(), v.bufs.data(), &out.w) != ZOVA_SUCCESS)
            std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.joined.size()));
}

void decode_pool(benchmark::State& state, const Payload& p) {
    const Bytes stream = encode_stream(p);
    Writer out;
    for (auto _ : state) {
        zova_buffer_writer_reset(&out.w);
        if (zova_rc_decode(stream.size(), stream.data(), &out.w) != ZOVA_SUCCESS)
            std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.joined.size()));
}

const bool registered = [] {
    for (const Payload& p : payloads()) {
        benchmark::RegisterBenchmark(("encode_1thread/" + p.name).c_str(), encode_one_thread, p);
        // The level in effect (ZOVA_CPU can lower it), then each supported level alone.
        benchmark::RegisterBenchmark(("decode_1thread/" + p.name).c_str(), decode_on, p,
                                     zova::cpu_level());
        for (zova::CpuLevel level : zova::kCpuLevels)
            if (zova::cpu_level_supported(level))
                benchmark::RegisterBenchmark(
                    ("decode_1thread_" + std::string(zova::cpu_level_name(level)) + "/" + p.name)
                        .c_str(),
                    decode_on, p, level);
        benchmark::RegisterBenchmark(("encode_pool8/" + p.name).c_str(), encode_pool, p)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("decode_pool8/" + p.name).c_str(), decode_pool, p)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
