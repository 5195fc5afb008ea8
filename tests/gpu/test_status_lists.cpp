// The status codes are one list, in the C headers: every name that the WGSL
// shaders and the browser decoder declare has the value of the header's
// constant of that name, every failure code the shaders write is named in
// both, and no status is written or compared there as a bare number (as far
// as a pattern can tell). Reads the sources; needs no GPU.
#include <gtest/gtest.h>
#include <zova/core.h>
#include <zova/gpu.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/source_text.hpp"

namespace {

using zova_test::source_path;
using zova_test::source_text;
using zova_test::Token;
using zova_test::tokens_of;
using Tokens = std::vector<Token>;
using Values = std::map<std::string, long>;

constexpr size_t npos = std::string::npos;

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

// Whether the tokens from `i` on read `pattern`: "N" stands for any name,
// "#" for any number, "=?" for any comparison or assignment, anything else
// for itself.
bool reads(const Tokens& t, size_t i, std::initializer_list<const char*> pattern) {
    for (const char* p : pattern) {
        if (i >= t.size())
            return false;
        const Token& token = t[i++];
        const std::string want = p;
        const bool ok = want == "N"    ? token.kind == Token::name
                        : want == "#"  ? token.kind == Token::number
                        : want == "=?" ? token.kind == Token::op && token.s.find('=') != npos
                                       : token.s == want;
        if (!ok)
            return false;
    }
    return true;
}

long value_of(const Token& number) {
    return std::stol(number.s, nullptr, 0);  // stops at a suffix such as "u"
}

// `N <between> #` for every name N that starts with `prefix`, by name.
Values declared(const Tokens& t, const std::string& prefix,
                std::initializer_list<const char*> pattern, size_t nameAt, size_t valueAt) {
    Values out;
    for (size_t i = 0; i < t.size(); i++)
        if (reads(t, i, pattern) && t[i + nameAt].s.starts_with(prefix))
            out[t[i + nameAt].s] = value_of(t[i + valueAt]);
    return out;
}

std::set<std::string> names_starting(const Tokens& t, const std::string& prefix) {
    std::set<std::string> out;
    for (const Token& token : t)
        if (token.kind == Token::name && token.s.starts_with(prefix))
            out.insert(token.s);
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

// No place where `pattern` reads: there a status is a bare number.
void expect_nowhere(const Tokens& t, std::initializer_list<const char*> pattern,
                    const std::string& where) {
    for (size_t i = 0; i < t.size(); i++)
        if (reads(t, i, pattern))
            ADD_FAILURE() << where << ":" << t[i].line << ": a bare status number after " << t[i].s;
}

// The table above covers the headers: a status added there without a place
// here would escape every check below.
TEST(StatusLists, TableCoversTheHeaderEnums) {
    Values inHeaders;
    for (const char* header : {"include/zova/core.h", "include/zova/gpu.h"})
        inHeaders.merge(declared(tokens_of(source_text(header)), "ZOVA_", {"N", "=", "#"}, 0, 2));
    // Log levels are the other enum of core.h, not statuses.
    std::erase_if(inHeaders, [](const auto& v) { return v.first.starts_with("ZOVA_LOG_"); });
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
        const Tokens t = tokens_of(source_text("src/gpu/shaders/" + where));
        const Values names = declared(t, "ZOVA_", {"const", "N", ":", "u32", "=", "#", ";"}, 1, 5);
        expect_header_values(names, where);
        // WGSL has no includes: a shader declares every name it uses.
        for (const std::string& used : names_starting(t, "ZOVA_"))
            EXPECT_TRUE(names.count(used)) << where << " uses " << used << " undeclared";
        for (const auto& [name, value] : names)
            declaredAnywhere.insert(name);
        expect_nowhere(t, {"report", "(", "#"}, where);
        expect_nowhere(t, {"statusWord", "]", "=?", "#"}, where);
    }
    EXPECT_EQ(shaders, 5);
    for (const std::string& code : failure_codes())
        EXPECT_TRUE(declaredAnywhere.count(code)) << "no shader writes " << code;
}

TEST(StatusLists, BrowserDecoderDeclaresTheHeaderValues) {
    // ZOVA_ERROR's keys are the ZOVAerror names without their prefix.
    const Tokens file = tokens_of(source_text("web/zova_file.js"));
    Values errors;
    for (size_t i = 0; i < file.size(); i++) {
        if (!reads(file, i, {"const", "ZOVA_ERROR", "=", "{"}))
            continue;
        for (size_t k = i + 4; reads(file, k, {"N", ":", "#"}); k += 4)
            errors["ZOVA_ERROR_" + file[k].s] = value_of(file[k + 2]);
    }
    EXPECT_GE(errors.size(), 5u);
    expect_header_values(errors, "ZOVA_ERROR in zova_file.js");

    const Tokens decoder = tokens_of(source_text("web/zova_gpu_decoder.js"));
    const Values codes = declared(decoder, "ZOVA_GPU_", {"const", "N", "=", "#", ";"}, 1, 3);
    expect_header_values(codes, "zova_gpu_decoder.js");
    for (const std::string& code : failure_codes())
        EXPECT_TRUE(codes.count(code)) << "zova_gpu_decoder.js does not name " << code;
    for (const std::string& used : names_starting(decoder, "ZOVA_GPU_"))
        EXPECT_TRUE(codes.count(used)) << "zova_gpu_decoder.js uses " << used << " undeclared";

    for (const auto& entry : std::filesystem::directory_iterator(source_path("web"))) {
        if (entry.path().extension() != ".js")
            continue;
        const std::string where = entry.path().filename().string();
        const Tokens t = tokens_of(source_text("web/" + where));
        // A missing key would be a status of undefined.
        for (size_t i = 0; i < t.size(); i++)
            if (reads(t, i, {"ZOVA_ERROR", ".", "N"})) {
                EXPECT_TRUE(errors.count("ZOVA_ERROR_" + t[i + 2].s))
                    << where << ":" << t[i].line << " uses ZOVA_ERROR." << t[i + 2].s;
            }
        expect_nowhere(t, {"fail", "(", "#"}, where);
        expect_nowhere(t, {"ZovaError", "(", "#"}, where);
    }
    // The status words are read by position names and compared with code names.
    expect_nowhere(decoder, {"words", "[", "#"}, "zova_gpu_decoder.js");
    for (const char* word : {"RC_STATUS_WORD", "MAP_STATUS_WORD"})
        expect_nowhere(decoder, {"words", "[", word, "]", "=?", "#"}, "zova_gpu_decoder.js");
}

}  // namespace
