// One reader for both file versions. The version decides only which decoder
// reads the records; the frame order, the held frame and the audio are the
// same for both.
#include "container/reader.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "container/decode_plan.hpp"
#include "container/file_header.hpp"
#include "core/arguments.hpp"
#include "core/log.hpp"
#include "core/resources.hpp"

namespace zova {
namespace {

// Magic and version: the first 8 bytes of both header layouts.
constexpr uint64_t kVersionBytes = 8;

// Whether the bytes start a version 1.0 header. Anything else goes to the
// current decoder, which reports what is wrong with it.
bool is_legacy_header(const uint8_t* bytes, uint64_t size) {
    // Tested before any byte is read, so a null pointer with size 0 is never dereferenced.
    if (size < kVersionBytes)
        return false;
    uint32_t magic, version;
    std::memcpy(&magic, bytes, 4);
    std::memcpy(&version, bytes + 4, 4);
    const Version v = unpack_version(version);
    // Both the magic and the version must match; a version of 1.0 behind a foreign magic does not
    // select the legacy decoder.
    return magic == ZOVA_MAGIC_WORD && v.major == 1 && v.minor == 0;
}

// Gives the raw packed version, or 0 when the input is too short to hold one.
uint32_t version_of(const uint8_t* bytes, uint64_t size) {
    uint32_t version = 0;
    if (size >= kVersionBytes)
        std::memcpy(&version, bytes + 4, 4);
    return version;
}

// The first bytes of a file; zeros where it is shorter or cannot be read (the
// decoder that opens it then says why).
void read_version_bytes(const char* path, uint8_t bytes[kVersionBytes]) {
    std::memset(bytes, 0, kVersionBytes);
    // A partial read is cleared again, so a file of 6 bytes does not leave half a version behind.
    // The file is closed at the end of this statement, and the chosen decoder opens it anew.
    if (ScopedFile file{std::fopen(path, "rb")})
        if (std::fread(bytes, 1, kVersionBytes, file.get()) != kVersionBytes)
            std::memset(bytes, 0, kVersionBytes);
}

}  // namespace

// Any kind other than legacy, closed included, yields the common layer of the current decoder.
ZOVAdecoderCommon* Reader::common() {
    return kind_ == Kind::legacy ? &legacy_.common : &current_.common;
}

// The create call is evaluated as the `status` argument, so the decoder is already built or has
// already failed on entry.
ZOVAerror Reader::finish_open(Kind kind, ZOVAerror status, uint32_t version) {
    if (status != ZOVA_SUCCESS)
        return status;  // the decoder released what it had built
    // Set only after success, so close() never destroys a decoder whose creation failed. It must
    // also precede common(), which picks the layer by it.
    kind_ = kind;
    const ZOVAdecoderCommon& c = *common();
    info_.version = version;
    info_.width = static_cast<uint32_t>(c.width);
    info_.height = static_cast<uint32_t>(c.height);
    info_.depth = static_cast<uint32_t>(c.depth);
    info_.framerate = c.framerate;
    info_.frameCount = c.frameCount;
    info_.audioParams = c.audioParams;
    info_.encodingParams = c.encodingParams;
    info_.audioFrames = zova_decoder_common_audio_frames(common());
    return ZOVA_SUCCESS;
}

ZOVAerror Reader::open_file(const char* path) {
    // Closing comes before the argument check, so even a rejected call leaves the reader closed
    // and not on its previous file.
    close();
    ZOVA_REQUIRE(path);
    uint8_t bytes[kVersionBytes];
    read_version_bytes(path, bytes);
    const uint32_t version = version_of(bytes, kVersionBytes);
    if (is_legacy_header(bytes, kVersionBytes))
        return finish_open(Kind::legacy, zova_decoder_legacy_create_from_file(&legacy_, path),
                           version);
    return finish_open(Kind::current, zova_decoder_create_from_file(&current_, path), version);
}

ZOVAerror Reader::open_memory(const uint8_t* data, uint64_t size) {
    close();
    // A null pointer is accepted for an empty buffer. Such input is not taken for a legacy header,
    // so the current decoder receives it and reports the error.
    if (size != 0)
        ZOVA_REQUIRE(data);
    const uint32_t version = version_of(data, size);
    if (is_legacy_header(data, size))
        return finish_open(Kind::legacy, zova_decoder_legacy_create_from_mem(&legacy_, size, data),
                           version);
    return finish_open(Kind::current, zova_decoder_create_from_mem(&current_, size, data), version);
}

// Can be called repeatedly: once the kind is closed, no decoder is destroyed again.
void Reader::close() {
    held_.reset();
    heldIdx_ = -1;
    if (kind_ == Kind::current)
        zova_decoder_destroy(&current_);
    else if (kind_ == Kind::legacy)
        zova_decoder_legacy_destroy(&legacy_);
    kind_ = Kind::closed;
    // Also resets frameCount to 0, so frame_type and decode refuse every index until the next
    // successful open.
    info_ = ZOVAreaderInfo{};
}

ZOVAerror Reader::frame_type(uint64_t k, uint8_t* type) const {
    ZOVA_REQUIRE(type);
    // The frame table below is indexed without a further check, so this bound must come first.
    if (k >= info_.frameCount)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame");
    // Repeats the choice made in common(), which is not const and cannot be called from here.
    const ZOVAdecoderCommon& c = kind_ == Kind::legacy ? legacy_.common : current_.common;
    *type = static_cast<uint8_t>(c.frameTable[k] >> ZOVA_FRAME_TYPE_SHIFT);
    return ZOVA_SUCCESS;
}

ZOVAerror Reader::decode_next(uint64_t i) {
    // The held frame is the reference when it is frame i - 1. Without it a
    // P-frame fails in the decoder, which names the missing dependency.
    const uint64_t numRefs = held_ && heldIdx_ >= 0 && static_cast<uint64_t>(heldIdx_) + 1 == i;
    // For i = 0 the index wraps round, but numRefs is then 0, since no held index of 0 or more is
    // followed by frame 0. The reference is passed without being counted.
    const ZOVAframeRef ref{i - 1, held_.get()};
    ZOVAframe filled;
    ZOVA_TRY(kind_ == Kind::legacy
                 ? zova_decoder_legacy_decode_frame(&legacy_, i, numRefs, &ref, &filled)
                 : zova_decoder_decode_frame(&current_, i, numRefs, &ref, &filled));
    // Counts frames the decoder has finished, including one that then fails to be shared.
    decoded_++;
    SharedFrame frame;
    if (share_frame(filled, &frame) != ZOVA_SUCCESS)
        return fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate decoded frame");
    // The old frame is replaced only now, because `ref` pointed at it during decoding. When
    // decoding fails, the held frame and its index stay as they were.
    held_ = std::move(frame);
    heldIdx_ = static_cast<int64_t>(i);
    return ZOVA_SUCCESS;
}

// Finds the latest I-frame up to k, looking no further back than the held frame if that lies
// before k. With frame 5 held and k = 8, an I-frame at 7 gives 7; with none among 6 to 8 the
// result is 5. A held frame at or after k does not limit the search, and -1 means that nothing was
// found.
int64_t Reader::i_frame_since_held(uint64_t k) {
    const ZOVAdecoderCommon& c = *common();
    const int64_t stop = heldIdx_ >= 0 && static_cast<uint64_t>(heldIdx_) < k ? heldIdx_ : -1;
    // The index is signed because the search may run down to a stop of -1.
    for (int64_t i = static_cast<int64_t>(k); i > stop; i--)
        if (c.frameTable[i] >> ZOVA_FRAME_TYPE_SHIFT == ZOVA_FRAME_TYPE_INTRA)
            return i;
    return stop;
}

ZOVAerror Reader::decode(uint64_t k, SharedFrame* frame) {
    ZOVA_REQUIRE(frame);
    // Emptied first, so a failed call never leaves the caller with an older frame.
    frame->reset();
    if (k >= info_.frameCount)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS, "frame index is past the last frame");
    // Each pass makes frame i the held one, which the next pass uses as its reference. Frames must
    // therefore be decoded in ascending order without gaps. If one fails, the last good frame
    // remains held.
    for (uint64_t i = first_frame_to_decode(i_frame_since_held(k), k, heldIdx_); i <= k; i++)
        ZOVA_TRY(decode_next(i));
    *frame = held_;
    return ZOVA_SUCCESS;
}

ZOVAerror Reader::decode(uint64_t k, const ZOVAframe** frame) {
    ZOVA_REQUIRE(frame);
    *frame = nullptr;
    // This local share ends with the function, so the returned pointer is good only until a later
    // decode replaces the held frame or the reader is closed.
    SharedFrame shared;
    ZOVA_TRY(decode(k, &shared));
    *frame = shared.get();  // held_ keeps it alive
    return ZOVA_SUCCESS;
}

ZOVAerror Reader::decode_audio(ZOVAaudio* out, uint64_t startFrame, uint64_t numFrames,
                               ZOVAaudioFormat format) {
    ZOVA_REQUIRE(out);
    std::memset(out, 0, sizeof(*out));
    const uint64_t total = info_.audioFrames;
    // Written without startFrame + numFrames, which could wrap. With 100 frames in total and 40
    // requested, a start of 60 passes and 61 is refused.
    if (numFrames > total || startFrame > total - numFrames)
        return fail(ZOVA_ERROR_INVALID_ARGUMENTS,
                    "audio frames requested past the end of the track");
    return zova_decoder_common_decode_audio(common(), out, startFrame, numFrames, format);
}

void Reader::free_audio(ZOVAaudio* audio) {
    if (audio == nullptr || audio->data == nullptr)
        return;
    zova_decoder_common_free_audio(common(), audio);
    // With data back at null, a second call on the same struct returns early instead of freeing
    // twice.
    std::memset(audio, 0, sizeof(*audio));
}

ZOVAerror Reader::set_thread_count(uint32_t n) {
    return kind_ == Kind::legacy ? zova_decoder_legacy_set_thread_count(&legacy_, n)
                                 : zova_decoder_set_thread_count(&current_, n);
}

}  // namespace zova

namespace {

// A reader made by open(), handed out only when it opened.
template <class Open>
ZOVAerror open_reader(ZOVAreader** out, Open&& open) {
    // `open` receives the Reader embedded in the new handle and returns its status. The output is
    // set to null first and filled only on success.
    ZOVA_REQUIRE(out);
    *out = nullptr;
    // The nothrow form turns a failed allocation into a status, so no exception from it crosses
    // the C interface.
    auto* reader = new (std::nothrow) ZOVAreader;
    if (reader == nullptr)
        return zova::fail(ZOVA_ERROR_OUT_OF_MEMORY, "failed to allocate reader");
    if (const ZOVAerror status = open(reader->reader)) {
        delete reader;
        return status;
    }
    *out = reader;
    return ZOVA_SUCCESS;
}

}  // namespace

extern "C" {

ZOVAerror zova_reader_open_file(const char* path, ZOVAreader** reader) {
    // Capturing by reference is fine here, because open_reader calls the lambda before it returns.
    return open_reader(reader, [&](zova::Reader& r) { return r.open_file(path); });
}

ZOVAerror zova_reader_open_memory(const uint8_t* data, uint64_t size, ZOVAreader** reader) {
    return open_reader(reader, [&](zova::Reader& r) { return r.open_memory(data, size); });
}

void zova_reader_close(ZOVAreader* reader) {
    // Null is allowed, as delete ignores it.
    delete reader;
}

ZOVAerror zova_reader_get_info(const ZOVAreader* reader, ZOVAreaderInfo* info) {
    ZOVA_REQUIRE(reader);
    ZOVA_REQUIRE(info);
    *info = reader->reader.info();
    return ZOVA_SUCCESS;
}

ZOVAerror zova_reader_get_frame_type(const ZOVAreader* reader, uint64_t frameIdx, uint8_t* type) {
    ZOVA_REQUIRE(reader);
    return reader->reader.frame_type(frameIdx, type);
}

ZOVAerror zova_reader_decode_frame(ZOVAreader* reader, uint64_t frameIdx, const ZOVAframe** frame) {
    // Cleared before the reader is checked, so a null reader does not leave a stale pointer with
    // the caller. A null `frame` is rejected later, in Reader::decode.
    if (frame != nullptr)
        *frame = nullptr;
    ZOVA_REQUIRE(reader);
    return reader->reader.decode(frameIdx, frame);
}

ZOVAerror zova_reader_decode_audio(ZOVAreader* reader, ZOVAaudio* out, uint64_t startFrame,
                                   uint64_t numFrames, ZOVAaudioFormat format) {
    ZOVA_REQUIRE(reader);
    return reader->reader.decode_audio(out, startFrame, numFrames, format);
}

void zova_reader_free_audio(ZOVAreader* reader, ZOVAaudio* audio) {
    // There is no status to return, so a null reader is silently ignored.
    if (reader != nullptr)
        reader->reader.free_audio(audio);
}

ZOVAerror zova_reader_set_thread_count(ZOVAreader* reader, uint32_t n) {
    ZOVA_REQUIRE(reader);
    return reader->reader.set_thread_count(n);
}

}  // extern "C"
