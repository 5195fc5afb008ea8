/*
 * Checks the text returned for each status code, including numbers that have no status of their
 * own.
 */
#include <gtest/gtest.h>
#include <zova/core.h>

#include <string>

#include "support/log_capture.hpp"

// Codes are plain ints cast to the enum, so gaps such as 5 and 10 and values outside the range, 12
// and -1, can be passed too; they share one fallback text.
TEST(Status, TextsByCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "success"},        {1, "invalid arguments"}, {2, "invalid input"},
        {3, "out of memory"},  {4, "file open"},         {5, "unknown error"},
        {6, "file read"},      {7, "file write"},        {8, "runtime"},
        {9, "internal"},       {10, "unknown error"},    {11, "gpu"},
        {12, "unknown error"}, {-1, "unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zova_get_error_string(static_cast<ZOVAerror>(c.code)), c.text) << c.code;
}
