// Faults the fuzz targets in fuzz/ found, kept here so that they stay fixed.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal_keys.h"

namespace {

std::string decode_all(const std::string& bytes) {
    KeyDecoder d;
    KeyEvent out[64];
    size_t n = decode_terminal_keys(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, out, 64);
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += "(" + std::to_string(out[i].character) + "," + std::to_string(out[i].scan) + ")";
    return s;
}

// Overlong UTF-8 forms are not characters: a NUL in three bytes used to arrive as the key
// (0, 0), which the key poll takes for Ctrl+Break, and an Esc or a "q" could be forged.
TEST(FuzzRegression, OverlongUtf8IsNoKey) {
    EXPECT_EQ(decode_all("\xE0\x80\x80"), "");
    EXPECT_EQ(decode_all("\xE0\x80\x9B"
                         "a"),
              "(97,0)");
    EXPECT_EQ(decode_all("\xE0\x81\xB1"), "");
    EXPECT_EQ(decode_all("\xF0\x80\x80\x80"), "");
    EXPECT_EQ(decode_all("\xF0\x8F\xBF\xBF"), "");
    // The shortest forms still decode: a-umlaut (2 bytes) and a box corner (3 bytes).
    EXPECT_EQ(decode_all("\xC3\xA4\xE2\x95\x94"), "(132,0)(201,0)");
}

}  // namespace
