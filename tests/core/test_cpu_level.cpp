// The one choice of instruction-set level: the order of the levels, the names
// ZOVA_CPU takes, and what a name that is unknown or beyond the processor does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/cpu_level.hpp"
#include "support/cpu_levels.hpp"
#include "support/log_capture.hpp"

using zova::CpuLevel;

// The enum values must rise with capability, because support and limiting are decided by comparing
// levels. The table of levels has to follow the same order, or the loops that walk it from the
// bottom would give wrong answers.
TEST(CpuLevel, LevelsAreOrderedAndSupportedFromPlainUp) {
    EXPECT_LT(CpuLevel::plain, CpuLevel::avx2);
    EXPECT_LT(CpuLevel::avx2, CpuLevel::avx512);
    for (size_t i = 1; i < std::size(zova::kCpuLevels); i++)
        EXPECT_LT(zova::kCpuLevels[i - 1], zova::kCpuLevels[i]);

    // The supported levels run from plain up to the one in effect, which the
    // processor has.
    EXPECT_LE(zova::cpu_level(), zova::detect_cpu_level());
    EXPECT_TRUE(zova::cpu_level_supported(CpuLevel::plain));
    EXPECT_TRUE(zova::cpu_level_supported(zova::cpu_level()));
    // Tells whether the level before the current one is supported. Once it turns false, no higher
    // level may be supported. With avx2 in effect the answers run true, true, false; a result such
    // as true, false, true would fail.
    bool below = true;
    for (CpuLevel level : zova::kCpuLevels) {
        if (!below) {
            EXPECT_FALSE(zova::cpu_level_supported(level)) << zova::cpu_level_name(level);
        }
        below = zova::cpu_level_supported(level);
    }
    // Tests that loop over the supported levels therefore end with the level the library itself is
    // using.
    EXPECT_EQ(zova_test::supported_levels().back(), zova::cpu_level());
}

// The match is on the whole text: a change of case, an added space, a shortened name or an extra
// character all give no level.
TEST(CpuLevel, ParsesExactlyTheLevelNames) {
    const struct {
        std::string_view text;
        std::optional<CpuLevel> level;
    } cases[] = {
        {"plain", CpuLevel::plain}, {"avx2", CpuLevel::avx2}, {"avx512", CpuLevel::avx512},
        {"", std::nullopt},         {"AVX2", std::nullopt},   {"Plain", std::nullopt},
        {"avx", std::nullopt},      {"avx51", std::nullopt},  {"avx5120", std::nullopt},
        {" avx2", std::nullopt},    {"avx2 ", std::nullopt},  {"x86-64-v3", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zova::parse_cpu_level(c.text), c.level) << '"' << c.text << '"';
    }
    // Names and parser must agree in both directions, so a level added to the table needs a name
    // that parses back to it.
    for (CpuLevel level : zova::kCpuLevels)
        EXPECT_EQ(zova::parse_cpu_level(zova::cpu_level_name(level)), level);
}

// The detected level is passed in and not read from the processor, so each combination can be
// tested on any machine. A known name gives the lower of the requested and detected levels; an
// unknown one leaves the detected level and logs a warning. Asking for avx512 with avx2 detected
// yields avx2 and a line saying so.
TEST(CpuLevel, EnvironmentValueLowersTheDetectedLevel) {
    const struct {
        const char* requested;  // null: ZOVA_CPU not set
        CpuLevel detected;
        CpuLevel want;
        const char* log;
    } cases[] = {
        {nullptr, CpuLevel::avx512, CpuLevel::avx512, ""},
        {nullptr, CpuLevel::plain, CpuLevel::plain, ""},
        {"", CpuLevel::avx2, CpuLevel::avx2, ""},
        {"plain", CpuLevel::avx512, CpuLevel::plain, ""},
        {"avx2", CpuLevel::avx512, CpuLevel::avx2, ""},
        {"avx512", CpuLevel::avx512, CpuLevel::avx512, ""},
        {"plain", CpuLevel::plain, CpuLevel::plain, ""},
        {"foo", CpuLevel::avx2, CpuLevel::avx2,
         "ZOVA WARNING: ZOVA_CPU=foo is not one of plain, avx2, avx512; ignored\n"},
        {"AVX512", CpuLevel::avx512, CpuLevel::avx512,
         "ZOVA WARNING: ZOVA_CPU=AVX512 is not one of plain, avx2, avx512; ignored\n"},
        {"avx512", CpuLevel::avx2, CpuLevel::avx2,
         "ZOVA WARNING: ZOVA_CPU=avx512 is beyond this processor; using avx2\n"},
        {"avx2", CpuLevel::plain, CpuLevel::plain,
         "ZOVA WARNING: ZOVA_CPU=avx2 is beyond this processor; using plain\n"},
    };
    for (const auto& c : cases) {
        // The null request is replaced by a text because it is used as a message here;
        // resolve_cpu_level still receives the null itself.
        SCOPED_TRACE(c.requested != nullptr ? c.requested : "(not set)");
        SCOPED_TRACE(zova::cpu_level_name(c.detected));
        CpuLevel got = CpuLevel::plain;
        const std::string log =
            zova_test::output_of([&] { got = zova::resolve_cpu_level(c.requested, c.detected); });
        EXPECT_EQ(got, c.want);
        // Compared in full, so a request that can be met must log nothing.
        EXPECT_EQ(log, c.log);
    }
}

// The level in effect is the one this process's ZOVA_CPU asks for (the suite
// also runs under ZOVA_CPU=plain), never above the processor's.
TEST(CpuLevel, FollowsThisProcessEnvironment) {
    const char* env = std::getenv("ZOVA_CPU");
    const std::optional<CpuLevel> asked =
        env != nullptr ? zova::parse_cpu_level(env) : std::nullopt;
    const CpuLevel detected = zova::detect_cpu_level();
    // The condition asks whether a level was parsed, not what its value is, so plain is honoured
    // even though it is the lowest. An unset variable or an unknown name falls back to the
    // detected level.
    EXPECT_EQ(zova::cpu_level(), asked ? std::min(*asked, detected) : detected);
}
