// The browser's decoder follows the native rule for the frames to decode:
// for every frame k of every file and every frame held (or none), web/
// zova_file.js's firstFrameToDecode after ZovaFile.prevIFrame gives what
// zova::first_frame_to_decode after zova_decoder_common_get_prev_i_frame_idx
// gives. The files: the committed ones, upgraded to the current version, and
// files of every short sequence of frame types (the browser tests' videos
// and damaged files among them). Runs node on the module; skips loudly
// where node is missing.
#include <gtest/gtest.h>
#include <zova/decoder.h>
#include <zova/tools.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/decode_plan.hpp"
#include "container/file_header.hpp"
#include "support/file_tables.hpp"
#include "support/scene.hpp"
#include "support/source_text.hpp"

namespace {

using zova_test::temp_path;

// What node runs: one line per file, the first frames to decode for k = 0,
// 1, ... and, within each k, held = -1, 0, 1, ...
constexpr const char* kScript = R"(
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';
const [modulePath, ...paths] = process.argv.slice(2);
const { ZovaFile, firstFrameToDecode } = await import(pathToFileURL(modulePath));
for (const path of paths) {
  const file = new ZovaFile(new Uint8Array(fs.readFileSync(path)));
  const firsts = [];
  for (let k = 0; k < file.frameCount; k++) {
    const iFrame = file.prevIFrame(k);
    for (let held = -1; held < file.frameCount; held++)
      firsts.push(firstFrameToDecode(iFrame, k, held));
  }
  console.log(firsts.join(' '));
}
)";

std::string quoted(const std::string& s) {
    std::string out = "'";
    return out.append(s).append("'");
}

// The same line for the native rule.
std::string native_firsts(const std::string& path) {
    const std::vector<uint8_t> bytes = zova_test::read_all(path);
    ZOVAdecoderCommon common{};
    if (zova_decoder_common_create_from_mem(&common, bytes.size(), bytes.data()) != ZOVA_SUCCESS) {
        ADD_FAILURE() << "cannot open " << path;
        return "";
    }
    std::string line;
    for (uint64_t k = 0; k < common.frameCount; k++) {
        const int64_t iFrame = zova_decoder_common_get_prev_i_frame_idx(&common, k);
        for (int64_t held = -1; held < int64_t{common.frameCount}; held++) {
            line += line.empty() ? "" : " ";
            line += std::to_string(zova::first_frame_to_decode(iFrame, k, held));
        }
    }
    zova_decoder_common_destroy(&common);
    return line;
}

// A file of `header`'s size whose frames have the types of `types`, one
// letter a frame: I, P, or X for an unknown type. Its records hold no brick
// and are never decoded here.
std::vector<uint8_t> file_of_types(ZOVAfileHeader header, const std::string& types) {
    std::vector<uint8_t> file(ZOVA_FILE_HEADER_SIZE);
    std::vector<uint64_t> table;
    for (const char t : types) {
        const uint64_t type = t == 'I'   ? ZOVA_FRAME_TYPE_INTRA
                              : t == 'P' ? ZOVA_FRAME_TYPE_PREDICTIVE
                                         : 7;
        table.push_back(file.size() | type << ZOVA_FRAME_TYPE_SHIFT);
        file.resize(file.size() + 4, 0);
    }
    zova_test::finish_file_without_audio(&file, header, table);
    return file;
}

// Every sequence of I and P of 1 to `longest` frames.
std::vector<std::string> type_sequences(size_t longest) {
    std::vector<std::string> out;
    for (size_t n = 1; n <= longest; n++)
        for (uint32_t bits = 0; bits < (1u << n); bits++) {
            std::string types;
            for (size_t i = 0; i < n; i++)
                types += (bits >> i & 1) ? 'P' : 'I';
            out.push_back(types);
        }
    return out;
}

TEST(DecodePlanAgreement, BrowserAndNativeDecodersStartAtTheSameFrame) {
    if (std::system("node --version > /dev/null 2>&1") != 0) {
        std::fprintf(stderr,
                     "SKIPPED LOUDLY: node is not installed; the browser decoder's "
                     "frame order is not compared with the native one\n");
        GTEST_SKIP() << "SKIPPED LOUDLY: node is not installed";
    }
    // The committed files of the current version as they are, the previous
    // version's upgraded; the files made here are removed at the end.
    std::vector<std::string> paths, made;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZOVA_TESTS_DIR) + "/container/data")) {
        const std::string name = entry.path().stem().string();
        if (!name.ends_with("_1_0")) {
            paths.push_back(entry.path().string());
            continue;
        }
        made.push_back(temp_path("plan_" + name + ".zova"));
        ASSERT_EQ(zova_file_upgrade(entry.path().c_str(), made.back().c_str()), ZOVA_SUCCESS)
            << entry.path();
        paths.push_back(made.back());
    }
    ASSERT_GE(paths.size(), 4u);
    const ZOVAfileHeader header = zova::header_from_bytes(zova_test::read_all(paths[0]).data());
    std::vector<std::string> sequences = type_sequences(5);
    // Unknown types (a damaged file's), a P-frame first, and the spliced
    // empty frames of the browser tests.
    sequences.insert(sequences.end(), {"IXPPI", "PPPPI", "XPI", "IPXPIP", "IPIIPP", "PIPPXX"});
    for (const std::string& types : sequences) {
        made.push_back(temp_path("plan_" + types + ".zova"));
        zova_test::write_all(made.back(), file_of_types(header, types));
        paths.push_back(made.back());
    }

    const std::string script = temp_path("plan.mjs");
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(kScript, f);
        std::fclose(f);
    }
    std::string command =
        "node " + quoted(script) + " " + quoted(zova_test::source_path("web/zova_file.js"));
    for (const std::string& path : paths)
        command.append(" ").append(quoted(path));
    std::FILE* node = popen(command.c_str(), "r");
    ASSERT_NE(node, nullptr);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(node)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    ASSERT_EQ(pclose(node), 0) << "node failed on " << command;
    ASSERT_EQ(lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); i++)
        EXPECT_EQ(lines[i], native_firsts(paths[i])) << paths[i];

    for (const std::string& path : made)
        std::remove(path.c_str());
    std::remove(script.c_str());
}

}  // namespace
