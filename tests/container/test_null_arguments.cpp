// Every exported function that creates, opens, encodes, decodes, saves or
// loads answers a null pointer argument with ZOVA_ERROR_INVALID_ARGUMENTS and
// a line naming the argument, instead of crashing.
#include <gtest/gtest.h>
#include <zova/codec.h>
#include <zova/decoder.h>
#include <zova/encoder.h>
#include <zova/range_coder.h>

#include <functional>
#include <string>

#include "container/file_fixture.hpp"
#include "support/log_capture.hpp"

using namespace zova_test;

// Sets up one working object of each kind the calls need, then runs a table that pairs an argument
// name with a call passing null for it. The loop checks the status and the first log line of each
// call. The shared encoder, decoder and frame are used for real afterwards, which shows that the
// refused calls did them no harm. The order matters: the table's lambdas refer to the local
// objects, and the encoder may be finished only once the loop is over.
TEST(NullArguments, AreRefusedByEveryEntryPoint) {
    const EncodedClip clip("null_args.zova", 2, 2, params(30));
    const auto fileBytes = read_all(clip.path);
    // Two bricks per side are 16 voxels, the size given to the encoder below, so the same frame
    // can be encoded for real at the end.
    OwnedFrame frame(2, 2, 2);
    fill_scene(&frame.f, 2, 0);
    ZOVAbrick brick{};
    ZOVAbufferWriter writer;
    ASSERT_EQ(zova_buffer_writer_create(&writer, 0), ZOVA_SUCCESS);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ZOVAbufferReader reader;
    ASSERT_EQ(zova_buffer_reader_create(&reader, bytes, sizeof(bytes)), ZOVA_SUCCESS);
    ZOVAencoder enc;
    ASSERT_EQ(zova_encoder_create(&enc, 16, 16, 16, 30.0f, params(30), audio(1, 10, 2),
                                  temp_path("null_args_out.zova").c_str()),
              ZOVA_SUCCESS);
    ZOVAdecoder dec;
    ASSERT_EQ(zova_decoder_create_from_file(&dec, clip.path.c_str()), ZOVA_SUCCESS);
    // Left uninitialised together with audioOut, because the calls in the table must be refused
    // before they produce anything. A real frame is stored in it after the loop.
    ZOVAframe out;
    ZOVAaudio audioOut;
    uint64_t count = 0, len = 0;
    const uint8_t* encoded = nullptr;
    uint32_t numBricks = 0;
    ZOVAframe* last = nullptr;
    uint8_t isIntra = 0;
    const uint64_t sizes[1] = {4};
    // The array itself is valid and its one element is null. This separates the two messages for
    // zova_rc_encode_multi, one about bufs and one about an element of it. The matching size is 4,
    // so the element stands for data that would be needed.
    const uint8_t* nullBufs[1] = {nullptr};

    // Where a call passes more than one null, the expected name also fixes which is reported. With
    // sizes null and a null element in nullBufs, sizes is named. The calls are stored here and run
    // later in the loop, with the objects captured by reference.
    const struct {
        const char* argument;
        std::function<ZOVAerror()> call;
    } cases[] = {
        {"reader", [&] { return zova_buffer_reader_create(nullptr, bytes, 4); }},
        {"data", [&] { return zova_buffer_reader_create(&reader, nullptr, 4); }},
        {"writer", [&] { return zova_buffer_writer_create(nullptr, 0); }},
        {"array", [&] { return zova_dyn_array_uint64_create(nullptr, 0); }},
        {"out",
         [&] {
             // The work function is a valid one that does nothing, which leaves the output pointer
             // as the sole fault.
             return zova_thread_pool_create(
                 nullptr, 1, [](void*) {}, 1);
         }},
        {"workFunc",
         [&] {
             // The pool pointer is uninitialised and not looked at afterwards: a refused creation
             // leaves no pool to destroy.
             ZOVAthreadPool* pool;
             return zova_thread_pool_create(&pool, 1, nullptr, 1);
         }},
        {"frame", [&] { return zova_frame_create(nullptr, 1, 1, 1); }},
        {"frame", [&] { return zova_frame_create_preallocated(nullptr, 1, 1, 1, 1, 1); }},
        {"src", [&] { return zova_frame_clone(nullptr, &out); }},
        {"dst", [&] { return zova_frame_clone(&frame.f, nullptr); }},
        {"frame", [&] { return zova_frame_save(nullptr, temp_path("null.zvf").c_str()); }},
        {"path", [&] { return zova_frame_save(&frame.f, nullptr); }},
        {"frame", [&] { return zova_frame_load(temp_path("null.zvf").c_str(), nullptr); }},
        {"path", [&] { return zova_frame_load(nullptr, &out); }},
        {"data", [&] { return zova_rc_encode(4, nullptr, &writer); }},
        {"out", [&] { return zova_rc_encode(4, bytes, nullptr); }},
        {"sizes", [&] { return zova_rc_encode_multi(1, nullptr, nullBufs, &writer); }},
        {"bufs", [&] { return zova_rc_encode_multi(1, sizes, nullptr, &writer); }},
        {"an element of bufs", [&] { return zova_rc_encode_multi(1, sizes, nullBufs, &writer); }},
        {"data", [&] { return zova_rc_decode(4, nullptr, &writer); }},
        {"out", [&] { return zova_rc_decode(4, bytes, nullptr); }},
        {"brick", [&] { return zova_brick_encode_intra(nullptr, &writer, 255, 0.05f); }},
        {"out", [&] { return zova_brick_encode_intra(&brick, nullptr, 255, 0.05f); }},
        {"in", [&] { return zova_brick_decode_intra(nullptr, &brick); }},
        {"out", [&] { return zova_brick_decode_intra(&reader, nullptr); }},
        {"brick", [&] { return zova_brick_encode_lossless(nullptr, &writer); }},
        {"out", [&] { return zova_brick_encode_lossless(&brick, nullptr); }},
        {"in", [&] { return zova_brick_decode_lossless(nullptr, &brick); }},
        {"out", [&] { return zova_brick_decode_lossless(&reader, nullptr); }},
        {"prevFrame",
         [&] {
             // The last reference argument before the numbers is the previous frame. A predictive
             // encoding needs it, so null is refused here, although the intra calls above have no
             // such argument.
             return zova_brick_encode_predictive(&brick, 0, 0, 0, &writer, nullptr, 1, 255, 0.05f,
                                                 &isIntra);
         }},
        {"isIntra",
         [&] {
             // isIntra is where the call reports which kind of encoding was chosen, so it is
             // required even with a valid previous frame.
             return zova_brick_encode_predictive(&brick, 0, 0, 0, &writer, &frame.f, 1, 255, 0.05f,
                                                 nullptr);
         }},
        {"prevFrame",
         [&] { return zova_brick_decode_predictive(&reader, &brick, 0, 0, 0, nullptr); }},
        {"encoder",
         [&] {
             return zova_encoder_create(nullptr, 16, 16, 16, 30.0f, params(30), {},
                                        temp_path("null_enc.zova").c_str());
         }},
        {"encoder", [&] { return zova_encoder_encode_frame(nullptr, &frame.f); }},
        {"frame", [&] { return zova_encoder_encode_frame(&enc, nullptr); }},
        {"encoder", [&] { return zova_encoder_accept_audio_frames(nullptr, bytes, 1); }},
        {"data", [&] { return zova_encoder_accept_audio_frames(&enc, nullptr, 1); }},
        {"encoder", [&] { return zova_encoder_finish(nullptr); }},
        {"decoder", [&] { return zova_decoder_create_from_file(nullptr, clip.path.c_str()); }},
        {"path",
         [&] {
             // A local decoder is used so that dec, which is needed after the loop, is not
             // overwritten. It needs no destroy call, since its creation is refused.
             ZOVAdecoder d;
             return zova_decoder_create_from_file(&d, nullptr);
         }},
        {"decoder", [&] { return zova_decoder_create_from_mem(nullptr, 4, bytes); }},
        {"data",
         [&] {
             // The size is that of a real file, so only the null pointer can be the reason for the
             // refusal.
             ZOVAdecoder d;
             return zova_decoder_create_from_mem(&d, fileBytes.size(), nullptr);
         }},
        {"common", [&] { return zova_decoder_common_create_from_file(nullptr, "x"); }},
        {"common", [&] { return zova_decoder_common_create_from_mem(nullptr, 4, bytes); }},
        {"decoder", [&] { return zova_decoder_decode_frame(nullptr, 0, 0, nullptr, &out); }},
        {"outFrame", [&] { return zova_decoder_decode_frame(&dec, 0, 0, nullptr, nullptr); }},
        {"dependencies", [&] { return zova_decoder_decode_frame(&dec, 1, 1, nullptr, &out); }},
        {"outEncodedLen",
         [&] {
             // The null after the two zeros is the dependency list. With a count of 0 it is
             // allowed, so the message must name the missing output. Had the list been refused,
             // the name would be dependencies, as in the case above that asks for frame 1 with a
             // count of 1.
             return zova_decoder_common_prepare_decode(&dec.common, 0, 0, nullptr, nullptr,
                                                       &encoded, &numBricks, &last);
         }},
        {"outEncoded",
         [&] {
             return zova_decoder_common_prepare_decode(&dec.common, 0, 0, nullptr, &len, nullptr,
                                                       &numBricks, &last);
         }},
        {"outNumBricks",
         [&] {
             return zova_decoder_common_prepare_decode(&dec.common, 0, 0, nullptr, &len, &encoded,
                                                       nullptr, &last);
         }},
        {"outLastFrame",
         [&] {
             // This and the three cases before it leave out one output each, so a check dropped
             // for any of the four shows up by name.
             return zova_decoder_common_prepare_decode(&dec.common, 0, 0, nullptr, &len, &encoded,
                                                       &numBricks, nullptr);
         }},
        {"outCount",
         [&] { return zova_decoder_get_frame_dependencies(&dec, 1, nullptr, nullptr, 1); }},
        {"decoder",
         [&] { return zova_decoder_get_frame_dependencies(nullptr, 1, &count, nullptr, 1); }},
        {"outAudio",
         [&] { return zova_decoder_decode_audio(&dec, nullptr, 0, 0, ZOVA_AUDIO_FORMAT_RAW); }},
        {"decoder",
         [&] {
             // The range is empty, 0 frames from 0, yet the null decoder must still be reported
             // and not passed over as nothing to do.
             return zova_decoder_decode_audio(nullptr, &audioOut, 0, 0, ZOVA_AUDIO_FORMAT_RAW);
         }},
        {"decoder", [&] { return zova_decoder_legacy_create_from_file(nullptr, "x"); }},
        {"path",
         [&] {
             ZOVAdecoderLegacy d;
             return zova_decoder_legacy_create_from_file(&d, nullptr);
         }},
        {"data",
         [&] {
             // The length of 4 is far too short for a file, but the null pointer has to be
             // reported before the contents are judged.
             ZOVAdecoderLegacy d;
             return zova_decoder_legacy_create_from_mem(&d, 4, nullptr);
         }},
        {"decoder", [&] { return zova_decoder_legacy_decode_frame(nullptr, 0, 0, nullptr, &out); }},
        {"decoder", [&] { return zova_decoder_set_thread_count(nullptr, 1); }},
        {"encoder", [&] { return zova_encoder_set_thread_count(nullptr, 1); }},
        {"decoder", [&] { return zova_decoder_legacy_set_thread_count(nullptr, 1); }},
        {"data", [&] { return zova_rc_legacy_decode(4, nullptr, &writer); }},
        {"out", [&] { return zova_rc_legacy_decode(4, bytes, nullptr); }},
        {"isIntra",
         [&] { return zova_brick_decode_legacy(&reader, &brick, 0, 0, 0, nullptr, nullptr); }},
    };
    for (const auto& c : cases) {
        // The status is checked inside the capture and the text after it. Cutting at find('\n') +
        // 1 keeps the line break that error_line is compared with. If nothing was logged, npos + 1
        // wraps to 0 and the empty string fails the comparison.
        const std::string log =
            output_of([&] { EXPECT_EQ(c.call(), ZOVA_ERROR_INVALID_ARGUMENTS) << c.argument; });
        // The first line names the argument; a caller may add its context after it.
        EXPECT_EQ(log.substr(0, log.find('\n') + 1),
                  error_line(std::string("invalid argument - ") + c.argument + " is null"));
    }
    // The objects the calls were refused for are still usable.
    EXPECT_EQ(zova_encoder_encode_frame(&enc, &frame.f), ZOVA_SUCCESS);
    // Finishing comes after the last use of the encoder. One frame has been accepted by then and
    // no audio, since the audio calls above were all refused.
    EXPECT_EQ(zova_encoder_finish(&enc), ZOVA_SUCCESS);
    // Frame 0 needs no reference, so a null list with a count of 0 is accepted. This is an ASSERT
    // because the next line destroys out, which holds a frame only if the decode succeeded.
    ASSERT_EQ(zova_decoder_decode_frame(&dec, 0, 0, nullptr, &out), ZOVA_SUCCESS);
    zova_frame_destroy(&out);
    zova_decoder_destroy(&dec);
    zova_buffer_writer_destroy(&writer);
}
