// zova info FILE --json: the file's metadata as one JSON object, with the
// fields and key order of the Python get_metadata dictionary.
#include "cli_tool.hpp"
#include "commands.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "container/motion_vectors_name.hpp"
#include "tools/file_metadata.hpp"

namespace zova_cli {

namespace {

const char kUsage[] =
    "usage: zova info FILE --json\n"
    "\n"
    "Prints the header of FILE (version 1.1.0.3 or 1.0.0.0) as a JSON object: width,\n"
    "height, depth, framerate, frameCount, duration, audioParams, audioFrames and\n"
    "encodingParams.\n";

// A JSON number; a corrupt header's NaN or infinity becomes null.
std::string json_number(float v) {
    // JSON has no spelling for NaN or infinity, and printf would write "nan" or "inf", which
    // parsers refuse.
    if (!std::isfinite(v))
        return "null";
    // Ample room: the longest results, such as -1.17549435e-38, take 15 characters and the
    // terminator.
    char text[32];
    // Nine significant digits give every single-precision value back exactly.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
    return text;
}

}  // namespace

int cmd_info_json(const std::vector<std::string>& args) {
    // No valued options are declared, so the parser reports --json as unknown; it is looked for in
    // the raw words below instead.
    ToolArgs a = parse_tool_args(args, {});
    bool json = false;
    std::vector<std::string> files;
    for (const std::string& p : a.positional)
        files.push_back(p);
    for (size_t i = 1; i < args.size(); i++)
        json = json || args[i] == "--json";
    if (a.error == "unknown option --json")
        a.error.clear();
    // Plain "info FILE" without --json also ends in the usage text and exit code 2.
    if (a.help || !a.error.empty() || files.size() != 1 || !json)
        return usage(kUsage, a);

    ZOVAmetadata m;
    const ZOVAerror status = zova::read_file_metadata(files[0].c_str(), &m, true);
    if (status != ZOVA_SUCCESS) {
        std::fprintf(stderr, "zova: cannot read the metadata of %s: %s\n", files[0].c_str(),
                     zova_get_error_string(status));
        return 1;
    }
    // A file without audio keeps the audioParams key, with an empty object as its value. With
    // audio, the depth is given in bits: 2 bytes per sample print as 16.
    std::string audio = "{}";
    if (m.audioParams.hasAudio)
        audio = "{\"sampleRate\": " + std::to_string(m.audioParams.sampleRate) +
                ", \"numChannels\": " + std::to_string(m.audioParams.numChannels) +
                ", \"bitDepth\": " + std::to_string(m.audioParams.bytesPerSample * 8) + "}";
    // The strings made by json_number are temporaries that live until the end of this whole
    // statement, so their c_str pointers are valid while printf runs. The conversions must stay in
    // step with the arguments below, in order and in width.
    std::printf(
        "{\"width\": %u, \"height\": %u, \"depth\": %u, \"framerate\": %s, \"frameCount\": %u, "
        "\"duration\": %s, \"audioParams\": %s, \"audioFrames\": %llu, \"encodingParams\": "
        "{\"gopSize\": %u, \"vqRangeCutoff\": %s, \"vqMaxCentroids\": %u, \"motionVectors\": "
        "\"%s\"}}\n",
        m.width, m.height, m.depth, json_number(m.framerate).c_str(), m.frameCount,
        json_number(m.duration).c_str(), audio.c_str(),
        static_cast<unsigned long long>(m.audioFrames), m.encodingParams.gopSize,
        json_number(m.encodingParams.vqRangeCutoff).c_str(), m.encodingParams.vqMaxCentroids,
        zova::motion_vectors_name(m.encodingParams.motionVectors));
    return 0;
}

}  // namespace zova_cli
