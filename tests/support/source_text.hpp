// The text of a file of the source tree, and its tokens, for tests that check
// what the sources in other languages (C headers, WGSL, JavaScript) declare.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// One token of a C-like source: a name, a number (with any suffix, "3u"), a
// quoted text (quotes kept), a run of comparison and assignment characters
// ("!==") or one other character.
struct Token {
    enum Kind { name, number, text, op };
    Kind kind;
    std::string s;
    int line;
    bool is(const char* t) const { return s == t; }
};

// The tokens of `text`, comments left out.
inline std::vector<Token> tokens_of(const std::string& text) {
    std::vector<Token> out;
    int line = 1;
    const auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        size_t end = i + 1;
        if (c == '\n') {
            line++;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
        } else if (text.compare(i, 2, "//") == 0) {
            end = text.find('\n', i);
            end = end == std::string::npos ? text.size() : end;
        } else if (text.compare(i, 2, "/*") == 0) {
            end = text.find("*/", i);
            end = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            while (end < text.size() && text[end] != c)
                end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.push_back({Token::text, text.substr(i, end - i), line});
        } else if (word(c)) {
            while (end < text.size() && word(text[end]))
                end++;
            const bool digit = std::isdigit(static_cast<unsigned char>(c));
            out.push_back({digit ? Token::number : Token::name, text.substr(i, end - i), line});
        } else if (std::string("=!<>").find(c) != std::string::npos) {
            while (end < text.size() && std::string("=!<>").find(text[end]) != std::string::npos)
                end++;
            out.push_back({Token::op, text.substr(i, end - i), line});
        } else {
            out.push_back({Token::op, std::string(1, c), line});
        }
        for (size_t k = i + 1; k < end && k < text.size(); k++)
            line += text[k] == '\n';
        i = end;
    }
    return out;
}

}  // namespace zova_test
