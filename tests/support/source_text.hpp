// The text of a file of the source tree, for tests that check what the
// sources in other languages (WGSL, JavaScript) declare.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zova_test {

inline std::string source_path(const std::string& relative) {
    return std::string(ZOVA_SOURCE_DIR) + "/" + relative;
}

inline std::string source_text(const std::string& relative) {
    std::ifstream in(source_path(relative), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << source_path(relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zova_test
