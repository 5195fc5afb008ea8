// Writes the seed corpora of the fuzz targets from files that the library
// itself produces: brick encodings, range-coded streams, single-frame files
// and small videos with audio. Deterministic, so rerunning it rewrites the
// same seed_* files and leaves kept findings alone.
//
//   fuzz_make_corpus <corpus dir>     (normally fuzz/corpus)
#include <zova/codec.h>
#include <zova/encoder.h>
#include <zova/frame.h>
#include <zova/nanovdb.h>
#include <zova/range_coder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <nanovdb/util/GridBuilder.h>
#include <nanovdb/util/IO.h>

#include "fuzz_support.hpp"
#include "support/legacy_writer.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before any seed function runs. seed_path reads it, so a call made earlier would
// build a path starting at "/".
std::string g_root;

// The failure path for library calls that return a status: it prints what failed and ends the
// process with code 1. Callers therefore need no cleanup branches, and seeds written before the
// failure stay on disk.
void must(ZOVAerror status, const char* what) {
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "fuzz_make_corpus: %s failed: %s\n", what,
                     zova_get_error_string(status));
        std::exit(1);
    }
}

// Only builds the path; the target's directory must already exist, which main ensures. The library
// and NanoVDB writers save straight to this path, while the other seeds go through write_seed.
std::string seed_path(const std::string& target, const std::string& name) {
    return g_root + "/" + target + "/seed_" + name;
}

void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    // Truncation makes a rerun replace a longer old seed completely. A failed open leaves the
    // stream in a failed state that write does not clear, so the one check below also catches a
    // missing directory.
    std::ofstream out(seed_path(target, name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_make_corpus: cannot write %s\n",
                     seed_path(target, name).c_str());
        std::exit(1);
    }
}

// A file that cannot be opened gives an empty vector, not an error, so callers depend on the seed
// having been written earlier in the run.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a copy, so the writer may be reset or destroyed right afterwards.
Bytes take(const ZOVAbufferWriter& w) {
    return Bytes(w.buf, w.buf + w.len);
}

// Red is in the top byte and alpha, fixed at 255, in the lowest: rgb(90, 140, 200) is 0x5A8CC8FF.
// Channels are not masked, so a value above 255 would spill into its neighbour.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 24 | g << 16 | b << 8 | 0xFF;
}

// ---- bricks ---------------------------------------------------------------

struct NamedBrick {
    // Becomes the seed's file name under both brick_intra and brick_lossless. legacy_seeds reads
    // "sphere" back by name.
    const char* name;
    ZOVAbrick brick;
};

std::vector<NamedBrick> sample_bricks() {
    std::vector<NamedBrick> bricks;
    // One brick is reused for all samples. push_back copies it, and it is cleared before each new
    // pattern so that voxels of the last one do not leak in.
    ZOVAbrick b{};
    bricks.push_back({"empty", b});
    for (uint32_t& v : b.voxels)
        v = rgb(90, 140, 200);
    bricks.push_back({"full_one_colour", b});
    // A sphere with a gradient: several palette entries, runs of both kinds.
    b = ZOVAbrick{};
    for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++) {
        // Voxel order is x fastest, then y, then z: i = 300 is 4 + 8 * 5 + 64 * 4, so x = 4, y =
        // 5, z = 4.
        const int x = i & 7, y = (i >> 3) & 7, z = i >> 6;
        // The squared radius of 11 keeps the sphere inside the brick: x runs from 0 to 6, y and z
        // from 1 to 7. The colour terms stay in a byte, as 7 * 32 is 224.
        if ((x - 3) * (x - 3) + (y - 4) * (y - 4) + (z - 4) * (z - 4) < 11)
            b.voxels[i] = rgb(x * 32, y * 32, 255 - z * 32);
    }
    bricks.push_back({"sphere", b});
    // Scattered voxels in three colours, many short runs.
    b = ZOVAbrick{};
    // The step depends on the position: 0, 1, 3, 7, 10, 11, 13, 17, 20 and so on, which gives gaps
    // of different lengths. Colours follow i % 3, so 0 is red, 1 green and 11 blue.
    for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i += 1 + i % 5)
        b.voxels[i] = i % 3 == 0 ? rgb(255, 0, 0) : i % 3 == 1 ? rgb(0, 255, 0) : rgb(0, 0, 255);
    bricks.push_back({"scattered", b});
    return bricks;
}

void brick_seeds() {
    for (const NamedBrick& nb : sample_bricks()) {
        ZOVAbufferWriter w;
        must(zova_buffer_writer_create(&w, 0), "writer");
        must(zova_brick_encode_intra(&nb.brick, &w, 8, 0.02f), "intra encode");
        write_seed("brick_intra", nb.name, take(w));
        // Encoders append at the write position, so without this reset the lossless seed would
        // begin with the intra encoding.
        zova_buffer_writer_reset(&w);
        must(zova_brick_encode_lossless(&nb.brick, &w), "lossless encode");
        write_seed("brick_lossless", nb.name, take(w));
        zova_buffer_writer_destroy(&w);
    }
}

// Bricks of the reference frame moved by a few voxels and slightly changed,
// coded against it: the encoder picks the predictive codec for most.
void predictive_seeds() {
    // Serves twice: the test bricks are sampled from it, and the encoder predicts them from it.
    ZOVAframe reference;
    must(zova_fuzz::make_reference_frame(&reference), "reference frame");
    struct Case {
        uint32_t bx, by, bz;
        // Offset in voxels from the brick's own place to where its content is sampled in the
        // reference frame.
        int mx, my, mz;
    };
    const Case cases[] = {{0, 0, 0, 0, 0, 0},
                          {1, 0, 0, -1, 0, 0},
                          {0, 1, 0, 2, -1, 1},
                          {0, 0, 1, 0, 3, -2},
                          {1, 1, 0, -5, 1, 0}};
    int written = 0;
    for (const Case& c : cases) {
        ZOVAbrick brick{};
        for (uint32_t i = 0; i < ZOVA_BRICK_LEN; i++) {
            // Signed 64-bit arithmetic lets an offset lead outside the frame without wrapping. The
            // last case samples x from 3 to 10 and y from 9 to 16, so its row at y = 16 lies
            // beyond the 16-voxel range tested below and stays empty.
            const int64_t x = 8 * int64_t{c.bx} + (i & 7) + c.mx;
            const int64_t y = 8 * int64_t{c.by} + ((i >> 3) & 7) + c.my;
            const int64_t z = 8 * int64_t{c.bz} + (i >> 6) + c.mz;
            uint32_t v = 0;
            if (x >= 0 && y >= 0 && z >= 0 && x < 16 && y < 16 && z < 16)
                zova_frame_get_voxel(&reference, x, y, z, &v);
            // Alpha is the low byte. An empty voxel is cleared to 0 so that no colour bits remain
            // in it; a filled one gets alpha 255, and every 13th position has 16 added to red,
            // wrapping past 255.
            if ((v & 0xFF) == 0)
                v = 0;
            else
                v = (v + (i % 13 == 0 ? 0x10000000u : 0)) | 0xFF;  // a few colour changes
            // Flips 14 positions (5, 42, 79 up to 486). The predicted form needs fewer differing
            // positions than half the filled voxels, so even with a perfect match for the rest a
            // brick needs at least 30 filled voxels to qualify.
            if (i % 37 == 5)
                v = v != 0 ? 0 : rgb(10, 20, 30);  // a few occupancy changes
            brick.voxels[i] = v;
        }
        ZOVAbufferWriter w;
        must(zova_buffer_writer_create(&w, 0), "writer");
        // An encoding does not say where its brick lies, and the decoder takes the position as
        // arguments, so the seed carries it in front, one byte per axis.
        uint8_t position[zova_fuzz::kPositionBytes] = {
            static_cast<uint8_t>(c.bx), static_cast<uint8_t>(c.by), static_cast<uint8_t>(c.bz)};
        must(zova_buffer_writer_write(&w, sizeof(position), position), "write");
        uint8_t isIntra = 1;
        must(zova_brick_encode_predictive(&brick, c.bx, c.by, c.bz, &w, &reference,
                                          ZOVA_MOTION_VECTORS_FULL, 16, 0.02f, &isIntra),
             "predictive encode");
        // An intra fallback is dropped, since its bytes are not in the predictive form this
        // directory is for.
        if (!isIntra) {
            // The suffix counts seeds written, not cases, so it keeps names distinct but shifts
            // when an earlier case falls back. With both first cases written, the second is
            // at_100_moved_1.
            const std::string name = "at_" + std::to_string(c.bx) + std::to_string(c.by) +
                                     std::to_string(c.bz) + "_moved_" + std::to_string(written);
            write_seed("brick_predictive", name, take(w));
            written++;
        }
        zova_buffer_writer_destroy(&w);
    }
    zova_frame_destroy(&reference);
    // Some fallbacks are tolerated, but fewer than three predictive seeds out of the five cases
    // ends the run with an error.
    if (written < 3) {
        std::fprintf(stderr, "fuzz_make_corpus: only %d predictive seeds\n", written);
        std::exit(1);
    }
}

// ---- frames and files -----------------------------------------------------

// A sphere shell and a bar that move with t, in a frame of w x h x d bricks.
void fill_scene(ZOVAframe* frame, int t) {
    // Frame sizes are in bricks; everything below works in voxels, 8 per brick.
    const double sx = 8.0 * frame->width, sy = 8.0 * frame->height, sz = 8.0 * frame->depth;
    // Each step of t moves the centre one voxel along x and half a voxel back along z. A frame of
    // 2 x 2 x 2 bricks at t = 0 has its centre at (7.2, 8, 8) and a radius of 4.8.
    const double cx = sx * 0.45 + t, cy = sy * 0.5, cz = sz * 0.5 - 0.5 * t;
    const double radius = 0.3 * std::min(sx, std::min(sy, sz));
    for (uint32_t z = 0; z < sz; z++)
        for (uint32_t y = 0; y < sy; y++)
            for (uint32_t x = 0; x < sx; x++) {
                const double d =
                    std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
                // Keeps distances within 0.9 of the radius, so a radius of 4.8 fills from just
                // above 3.9 to just below 5.7 and leaves the inside empty.
                const bool shell = std::fabs(d - radius) < 0.9;
                // Six voxels from x = t to t + 5, cut off by the frame's edge. t must not be
                // negative, because it is cast to unsigned.
                const bool bar = y == 1 && z == 2 && x >= static_cast<uint32_t>(t) &&
                                 x < static_cast<uint32_t>(t) + 6;
                if (!shell && !bar)
                    continue;
                // Dividing by the full size keeps each channel below 255: x = 15 in a width of 16
                // gives 239.
                const uint32_t r = static_cast<uint32_t>(x * 255 / sx);
                const uint32_t g = static_cast<uint32_t>(y * 255 / sy);
                const uint32_t b = bar ? 40 : static_cast<uint32_t>(z * 255 / sz);
                must(zova_frame_set_voxel(frame, x, y, z, rgb(r, g, b)), "set voxel");
            }
}

void frame_file_seed(const char* name, uint32_t w, uint32_t h, uint32_t d, int t) {
    ZOVAframe frame;
    must(zova_frame_create(&frame, w, h, d), "frame");
    fill_scene(&frame, t);
    // Guarantees at least one brick, so a scene that draws nothing cannot turn this into an
    // empty-frame seed.
    if (zova_frame_get_num_bricks(&frame) == 0)
        must(zova_frame_set_voxel(&frame, 0, 0, 0, rgb(1, 2, 3)), "set voxel");
    const std::string path = seed_path("frame_file", name);
    must(zova_frame_save(&frame, path.c_str()), "frame save");
    zova_frame_destroy(&frame);
}

// Sizes are passed in bricks while the names give voxels: 3, 2, 4 is 24x16x32. range_coder_seeds
// later reads the "16x16x16" file.
void frame_file_seeds() {
    frame_file_seed("16x16x16", 2, 2, 2, 0);
    frame_file_seed("24x16x32", 3, 2, 4, 1);
    frame_file_seed("32x32x32_two_jobs", 4, 4, 4, 2);
    ZOVAframe one;
    must(zova_frame_create(&one, 1, 1, 1), "frame");
    must(zova_frame_set_voxel(&one, 3, 4, 5, rgb(200, 100, 50)), "set voxel");
    must(zova_frame_save(&one, seed_path("frame_file", "one_voxel").c_str()), "frame save");
    zova_frame_destroy(&one);
    // Frames with no brick: the bitmap alone, and for no cell the empty stream.
    for (const auto& [name, w, h, d] :
         {std::tuple{"empty_24x16x40", 3u, 2u, 5u}, std::tuple{"empty_no_cells", 0u, 2u, 2u}}) {
        // Saved without going through frame_file_seed, which would add a voxel to a frame with no
        // bricks.
        ZOVAframe empty;
        must(zova_frame_create(&empty, w, h, d), "frame");
        must(zova_frame_save(&empty, seed_path("frame_file", name).c_str()), "frame save");
        zova_frame_destroy(&empty);
    }
}

// Range-coded streams: the payload of a single-frame file (behind its
// 16-byte header), an empty stream, text, and a payload of two groups.
void range_coder_seeds() {
    // Needs frame_file_seeds to have run first: the iterator arithmetic below requires a file of
    // at least 16 bytes.
    const Bytes file = read_file(seed_path("frame_file", "16x16x16"));
    write_seed("range_decoder", "frame_payload", Bytes(file.begin() + 16, file.end()));

    ZOVAbufferWriter w;
    must(zova_buffer_writer_create(&w, 0), "writer");
    must(zova_rc_encode_multi(0, nullptr, nullptr, &w), "rc encode");
    write_seed("range_decoder", "empty", take(w));

    const std::string text = "the quick brown fox jumps over the lazy dog; voxels in bricks";
    // The writer is shared by the streams here; each reset drops the last stream so that the next
    // seed holds just its own.
    zova_buffer_writer_reset(&w);
    must(zova_rc_encode(text.size(), reinterpret_cast<const uint8_t*>(text.data()), &w),
         "rc encode");
    write_seed("range_decoder", "text", take(w));

    Bytes two(2100);
    // Every seventh byte is the low byte of its index and the rest are a slowly rising value from
    // 0 to 6. Byte 301 is 45 (301 - 256), while byte 302 is 1.
    for (size_t i = 0; i < two.size(); i++)
        two[i] = static_cast<uint8_t>(i % 7 == 0 ? i : i / 300);
    zova_buffer_writer_reset(&w);
    must(zova_rc_encode(two.size(), two.data(), &w), "rc encode");
    write_seed("range_decoder", "two_groups", take(w));
    zova_buffer_writer_destroy(&w);
}

struct VideoCase {
    const char* name;
    uint32_t w, h, d;  // bricks
    int frames;
    uint32_t gop;
    uint32_t motion;
    ZOVAaudioParams audio;
    // Audio frames, each with one sample for every channel; used only when audio.hasAudio is set.
    uint64_t audioFrames;
    const char* emptyFrames = "";  // 'E' at frame t leaves frame t empty
};

// Runs one full encoding: create the encoder on the seed's path, encode the frames in order, hand
// over the whole audio track in one call, then finish. The encoder writes the file itself, so
// write_seed is not involved.
void video_seed(const VideoCase& v) {
    ZOVAencodingParams params{};
    params.gopSize = v.gop;
    params.motionVectors = v.motion;
    params.vqRangeCutoff = 0.05f;
    params.vqMaxCentroids = 6;
    ZOVAencoder encoder;
    const std::string path = seed_path("video_decoder", v.name);
    must(zova_encoder_create(&encoder, 8 * v.w, 8 * v.h, 8 * v.d, 24.0f, params, v.audio,
                             path.c_str()),
         "encoder create");
    for (int t = 0; t < v.frames; t++) {
        ZOVAframe frame;
        must(zova_frame_create(&frame, v.w, v.h, v.d), "frame");
        // The length test comes first so that frames past the end of the string are drawn without
        // reading beyond it. "E.E." leaves frames 0 and 2 empty and draws 1 and 3.
        if (static_cast<size_t>(t) >= std::strlen(v.emptyFrames) || v.emptyFrames[t] != 'E')
            fill_scene(&frame, t);
        must(zova_encoder_encode_frame(&encoder, &frame), "encode frame");
        zova_frame_destroy(&frame);
    }
    if (v.audio.hasAudio) {
        // Stereo with 2 bytes per sample takes 4 bytes per frame, so 120 frames make 480 bytes.
        const uint64_t frameBytes = uint64_t{v.audio.numChannels} * v.audio.bytesPerSample;
        Bytes samples(v.audioFrames * frameBytes);
        // A fixed byte pattern instead of random data keeps reruns identical. Byte 8 is 8 * 37 + 1
        // = 297, stored as 41.
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
        must(zova_encoder_accept_audio_frames(&encoder, samples.data(), v.audioFrames),
             "audio frames");
    }
    must(zova_encoder_finish(&encoder), "encoder finish");
}

// bytes is the size of one sample of one channel. The callers use very low rates, so a few bytes
// span a long time: 120 frames at 50 per second last 2.4 seconds.
ZOVAaudioParams audio(uint16_t channels, uint32_t rate, uint16_t bytes) {
    ZOVAaudioParams a{};
    a.hasAudio = 1;
    a.numChannels = channels;
    a.sampleRate = rate;
    a.bytesPerSample = bytes;
    return a;
}

void video_seeds() {
    // legacy_seeds looks up four of these by name, so a renamed case must be renamed there too.
    const VideoCase cases[] = {
        {"16cube_gop2_stereo16", 2, 2, 2, 4, 2, ZOVA_MOTION_VECTORS_FAST, audio(2, 50, 2), 120},
        {"24x16x32_gop3_mono8", 3, 2, 4, 3, 3, ZOVA_MOTION_VECTORS_FULL, audio(1, 40, 1), 90},
        {"16cube_no_audio", 2, 2, 2, 2, 8, ZOVA_MOTION_VECTORS_OFF, ZOVAaudioParams{}, 0},
        {"16x16x24_3ch24_one_chunk", 2, 2, 3, 2, 2, ZOVA_MOTION_VECTORS_FAST, audio(3, 64, 3), 20},
        // Enough bricks for frames of two decoder jobs.
        {"32cube_two_jobs", 4, 4, 4, 2, 2, ZOVA_MOTION_VECTORS_FAST, audio(1, 30, 2), 45},
        // Empty I- and P-frames, and a P-frame predicted from an empty one.
        {"16cube_empty_frames", 2, 2, 2, 4, 3, ZOVA_MOTION_VECTORS_FAST, audio(1, 20, 2), 30,
         "E.E."},
    };
    for (const VideoCase& v : cases)
        video_seed(v);
}

// Version 1.0 seeds from the test writer: streams of brick groups and text,
// and the video seeds converted with several brick group sizes.
void legacy_seeds() {
    const std::string text = "the quick brown fox jumps over the lazy dog; voxels in bricks";
    write_seed("legacy_range_decoder", "text",
               zova_legacy::rc_encode(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    write_seed("legacy_range_decoder", "empty", zova_legacy::rc_encode(Bytes{}));
    const Bytes intra = read_file(seed_path("brick_intra", "sphere"));
    // A version 1.0 brick is a type byte followed by its data. The braces make a vector holding
    // that one byte; the same intra encoding is then appended twice, each time behind its own type
    // byte.
    Bytes group{ZOVA_LEGACY_BRICK_INTRA};
    group.insert(group.end(), intra.begin(), intra.end());
    group.push_back(ZOVA_LEGACY_BRICK_INTRA);
    group.insert(group.end(), intra.begin(), intra.end());
    write_seed("legacy_range_decoder", "two_intra_bricks", zova_legacy::rc_encode(group));

    // Each name must match a case in video_seeds, whose finished file is read back here.
    const struct {
        const char* from;
        uint32_t groupSize;
    } videos[] = {{"16cube_gop2_stereo16", 0},
                  {"24x16x32_gop3_mono8", 3},
                  {"16cube_no_audio", 2},
                  {"32cube_two_jobs", 8}};
    for (const auto& v : videos) {
        const Bytes legacy =
            zova_legacy::downgrade(read_file(seed_path("video_decoder", v.from)), v.groupSize);
        // An empty result counts as a failed conversion and stops the run, so no empty file is
        // left as a seed.
        if (legacy.empty()) {
            std::fprintf(stderr, "fuzz_make_corpus: cannot convert %s to version 1.0\n", v.from);
            std::exit(1);
        }
        write_seed("legacy_video_decoder",
                   std::string(v.from) + "_groups_of_" + std::to_string(v.groupSize), legacy);
    }
}

}  // namespace

// ---- NanoVDB files ----------------------------------------------------------

// Blosc files only: an uncompressed grid is larger than the fuzzer's inputs.
// Written by the library's save and by NanoVDB's own builder and writer
// (a grid with active tiles, a float grid first, two grids in one file).
void nanovdb_seeds() {
    ZOVAframe frame;
    must(zova_frame_create(&frame, 2, 2, 2), "frame");
    // The coordinates repeat every 16 steps, so the 60 writes touch 16 voxels and the last write
    // to each one stays. (0, 0, 0) is written at i = 0, 16, 32 and 48 and ends as rgb(192, 63,
    // 128).
    for (uint32_t i = 0; i < 60; i++)
        must(zova_frame_set_voxel(&frame, (i * 7) % 16, (i * 5) % 16, (i * 3) % 16,
                                  rgb(i * 4, 255 - i * 4, 128)),
             "set voxel");
    must(zova_nvdb_save(&frame, seed_path("nanovdb_load", "saved_16cube").c_str()), "nvdb save");
    zova_frame_destroy(&frame);

    using Vec3f = nanovdb::Vec3f;
    nanovdb::GridBuilder<Vec3f> tiled(Vec3f(0.0f));
    // Both corners are inclusive, so the box is 8 voxels wide on each axis, lies entirely at
    // negative coordinates and holds one constant colour.
    tiled([](const nanovdb::Coord&) { return Vec3f(0.25f, 0.5f, 0.75f); },
          nanovdb::CoordBBox(nanovdb::Coord(-8, -8, -8), nanovdb::Coord(-1, -1, -1)));
    tiled.getAccessor().setValue(nanovdb::Coord(3, 4, 5), Vec3f(1.0f, 0.0f, 2.0f));
    const auto tiledHandle = tiled.getHandle(1.0, nanovdb::Vec3d(0.0), "tiled");
    nanovdb::io::writeGrid(seed_path("nanovdb_load", "tile_and_voxel"), tiledHandle,
                           nanovdb::io::Codec::BLOSC);

    nanovdb::GridBuilder<float> floats(0.0f);
    floats.getAccessor().setValue(nanovdb::Coord(1, 2, 3), 0.5f);
    std::vector<nanovdb::GridHandle<>> two;
    two.push_back(floats.getHandle(1.0, nanovdb::Vec3d(0.0), "density"));
    nanovdb::GridBuilder<Vec3f> colour(Vec3f(0.0f));
    colour.getAccessor().setValue(nanovdb::Coord(-3, 2, 9), Vec3f(0.5f, 1.0f, 0.0f));
    two.push_back(colour.getHandle(1.0, nanovdb::Vec3d(0.0), "colour"));
    nanovdb::io::writeGrids(seed_path("nanovdb_load", "float_then_vec3f"), two,
                            nanovdb::io::Codec::BLOSC);
    // The same two grids in the opposite order. Grid handles can only be moved, which empties the
    // first vector, so float_then_vec3f has to be written before this point.
    std::vector<nanovdb::GridHandle<>> second;
    second.push_back(std::move(two[1]));
    second.push_back(std::move(two[0]));
    nanovdb::io::writeGrids(seed_path("nanovdb_load", "vec3f_then_float"), second,
                            nanovdb::io::Codec::BLOSC);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Existing directories are accepted and their files left in place. This must come before the
    // seed functions, as none of them creates a directory.
    for (const char* target :
         {"range_decoder", "brick_intra", "brick_lossless", "brick_predictive", "frame_file",
          "video_decoder", "nanovdb_load", "legacy_range_decoder", "legacy_video_decoder"})
        std::filesystem::create_directories(g_root + "/" + target);
    // The order matters because later steps read earlier files: range_coder_seeds needs a frame
    // file, and legacy_seeds needs the intra sphere and the videos.
    brick_seeds();
    predictive_seeds();
    frame_file_seeds();
    range_coder_seeds();
    video_seeds();
    nanovdb_seeds();
    legacy_seeds();
    return 0;
}
