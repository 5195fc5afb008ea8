// The status codes are one list, in the C headers: every name that the WGSL
// shaders and the browser decoder declare has the value of the header's
// constant of that name, every failure code the shaders write is named in
// both, and no status is written or compared there as a bare number (as far
// as a pattern can tell). Reads the sources; needs no GPU.
#include <gtest/gtest.h>
#include <zova/core.h>
#include <zova/gpu.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/source_text.hpp"

namespace {

using zova_test::source_path;
using zova_test::source_text;
using Values = std::map<std::string, long>;

#define ZOVA_NAMED(name) \
    { #name, name }

// The constants of ZOVAerror, ZOVAgpuRcStatus and ZOVAgpuMapStatus, by name.
const Values kHeaderValues = {
    ZOVA_NAMED(ZOVA_SUCCESS),
    ZOVA_NAMED(ZOVA_ERROR_INVALID_ARGUMENTS),
    ZOVA_NAMED(ZOVA_ERROR_INVALID_INPUT),
    ZOVA_NAMED(ZOVA_ERROR_OUT_OF_MEMORY),
    ZOVA_NAMED(ZOVA_ERROR_FILE_OPEN),
    ZOVA_NAMED(ZOVA_ERROR_FILE_CLOSE),
    ZOVA_NAMED(ZOVA_ERROR_FILE_READ),
    ZOVA_NAMED(ZOVA_ERROR_FILE_WRITE),
    ZOVA_NAMED(ZOVA_ERROR_RUNTIME),
    ZOVA_NAMED(ZOVA_ERROR_INTERNAL),
    ZOVA_NAMED(ZOVA_ERROR_THREADING),
    ZOVA_NAMED(ZOVA_ERROR_GPU),
    ZOVA_NAMED(ZOVA_GPU_RC_STATUS_OK),
    ZOVA_NAMED(ZOVA_GPU_RC_STATUS_ZERO_RANGE),
    ZOVA_NAMED(ZOVA_GPU_RC_STATUS_EARLY_END),
    ZOVA_NAMED(ZOVA_GPU_RC_STATUS_OVERRUN),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_OK),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_BRICK_COUNT),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_NOT_ENOUGH_DATA),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_BITMAP),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_CENTROID),
    ZOVA_NAMED(ZOVA_GPU_MAP_STATUS_READ_PAST_END),
};

#undef ZOVA_NAMED

// Group 1 and the number in group 2 of every match of `pattern`.
Values named_numbers(const std::string& text, const std::string& pattern) {
    Values out;
    const std::regex re(pattern);
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
        out[(*m)[1].str()] = std::stol((*m)[2].str(), nullptr, 0);
    return out;
}

// Group 1 of every match of `pattern`.
std::set<std::string> names(const std::string& text, const std::string& pattern) {
    std::set<std::string> out;
    const std::regex re(pattern);
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m)
        out.insert((*m)[1].str());
    return out;
}

// The lines of `text` that match `pattern`, for the failure message.
std::string matching_lines(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (std::regex_search(line, re))
            out += line + "\n";
        start = end + 1;
    }
    return out;
}

void expect_header_values(const Values& declared, const std::string& where) {
    for (const auto& [name, value] : declared) {
        const auto known = kHeaderValues.find(name);
        if (known == kHeaderValues.end())
            ADD_FAILURE() << where << " declares " << name << ", which no C header enum has";
        else
            EXPECT_EQ(value, known->second) << where << ": " << name;
    }
}

// The failure codes, which the shaders write and every reader must name.
std::set<std::string> failure_codes() {
    std::set<std::string> out;
    for (const auto& [name, value] : kHeaderValues)
        if (name.starts_with("ZOVA_GPU_") && value != 0)
            out.insert(name);
    return out;
}

void expect_no_line(const std::string& text, const std::string& pattern, const std::string& where) {
    EXPECT_EQ(matching_lines(text, pattern), "") << where << ": a bare status number";
}

// The table above covers the headers: a status added there without a place
// here would escape every check below.
TEST(StatusLists, TableCoversTheHeaderEnums) {
    const std::string pattern = R"(\b(ZOVA_(?:SUCCESS|ERROR_\w+|GPU_\w+_STATUS_\w+))\s*=\s*(\d+))";
    Values inHeaders = named_numbers(source_text("include/zova/core.h"), pattern);
    inHeaders.merge(named_numbers(source_text("include/zova/gpu.h"), pattern));
    EXPECT_EQ(inHeaders, kHeaderValues);
}

TEST(StatusLists, ShadersDeclareTheHeaderValues) {
    std::set<std::string> declaredAnywhere;
    int shaders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(source_path("src/gpu/shaders"))) {
        if (entry.path().extension() != ".wgsl")
            continue;
        shaders++;
        const std::string where = entry.path().filename().string();
        const std::string text = source_text("src/gpu/shaders/" + where);
        const Values declared =
            named_numbers(text, R"(\bconst\s+(ZOVA_\w+)\s*:\s*u32\s*=\s*(\d+)u\s*;)");
        expect_header_values(declared, where);
        // WGSL has no includes: a shader declares every name it uses.
        for (const std::string& used : names(text, R"(\b(ZOVA_\w+))"))
            EXPECT_TRUE(declared.count(used)) << where << " uses " << used << " undeclared";
        for (const auto& [name, value] : declared)
            declaredAnywhere.insert(name);
        expect_no_line(text, R"(\breport\(\s*\d)", where);
        expect_no_line(text, R"(statusWord\]\s*(==|!=|=)\s*\d)", where);
    }
    EXPECT_EQ(shaders, 5);
    for (const std::string& code : failure_codes())
        EXPECT_TRUE(declaredAnywhere.count(code)) << "no shader writes " << code;
}

TEST(StatusLists, BrowserDecoderDeclaresTheHeaderValues) {
    const std::string file = source_text("web/zova_file.js");
    const std::string decoder = source_text("web/zova_gpu_decoder.js");

    // ZOVA_ERROR's keys are the ZOVAerror names without their prefix.
    std::smatch block;
    ASSERT_TRUE(std::regex_search(file, block, std::regex(R"(const ZOVA_ERROR = \{([^}]*)\})")));
    Values errors;
    for (const auto& [key, value] : named_numbers(block[1].str(), R"((\w+):\s*(\d+))"))
        errors["ZOVA_ERROR_" + key] = value;
    EXPECT_GE(errors.size(), 5u);
    expect_header_values(errors, "ZOVA_ERROR in zova_file.js");

    const Values codes = named_numbers(decoder, R"(\bconst\s+(ZOVA_GPU_\w+)\s*=\s*(\d+)\s*;)");
    expect_header_values(codes, "zova_gpu_decoder.js");
    for (const std::string& code : failure_codes())
        EXPECT_TRUE(codes.count(code)) << "zova_gpu_decoder.js does not name " << code;
    for (const std::string& used : names(decoder, R"(\b(ZOVA_GPU_\w+))"))
        EXPECT_TRUE(codes.count(used)) << "zova_gpu_decoder.js uses " << used << " undeclared";

    for (const auto& entry : std::filesystem::directory_iterator(source_path("web"))) {
        if (entry.path().extension() != ".js")
            continue;
        const std::string where = entry.path().filename().string();
        const std::string text = source_text("web/" + where);
        // A missing key would be a status of undefined.
        for (const std::string& key : names(text, R"(\bZOVA_ERROR\.(\w+))"))
            EXPECT_TRUE(errors.count("ZOVA_ERROR_" + key)) << where << " uses ZOVA_ERROR." << key;
        expect_no_line(text, R"(\b(fail|ZovaError)\(\s*\d)", where);
    }
    // The status words are read by position names and compared with code names.
    expect_no_line(decoder, R"(\bwords\[\s*\d)", "zova_gpu_decoder.js");
    expect_no_line(decoder, R"(\bwords\[\w*STATUS_WORD\]\s*[!=<>]=*\s*\d)", "zova_gpu_decoder.js");
}

}  // namespace
