// Hostile text quoted in messages: escaped so that a terminal shows it and never obeys it, and
// the writer that cannot allocate cuts only between whole escapes and characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/failure.h"
#include "platform/system.h"

namespace {

using namespace std::string_literals;

TEST(MessageText, ControlCharactersAndBrokenUtf8AreEscapedPrintableTextStays) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"out.gif", "out.gif"},
        {"\x1b]0;pwned\a\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},  // a title set, the screen cleared
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},                    // one line stays one line
        {"nul\0cut"s, "nul\\x00cut"},
        {"\x7f", "\\x7f"},
        {"\xc2\x9b"
         "2J \xc2\x9d"
         "0;x",
         "\\xc2\\x9b2J \\xc2\\x9d0;x"},  // CSI and OSC as C1 controls
        {"\x9b"
         "2J",
         "\\x9b2J"},  // a lone 8-bit CSI
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},  // overlong, surrogate, too large
        {"\xe2\x82", "\\xe2\\x82"},                           // cut short
        {"back\\slash", "back\\\\slash"},                     // never ambiguous
        {"caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x99\x82 \xc2\xa0", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x99\x82 \xc2\xa0"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped_message_text(c.in), c.out) << c.out;
}

TEST(MessageText, AFullBufferCutsBetweenWholeEscapesAndCharacters) {
    const std::string text =
        "ab\x1b"
        "c\xc3\xa9\xc2\x9b";
    // Every capacity: what is written is a prefix of the whole escape, ending on a boundary.
    const std::string whole = escaped_message_text(text);
    for (size_t capacity = 1; capacity <= whole.size() + 1; ++capacity) {
        std::string_view rest = text;
        std::string joined;
        while (!rest.empty()) {
            char out[64];
            size_t written = 0;
            const size_t taken = escape_message_text(rest, out, capacity, written);
            if (taken == 0) break;  // smaller than the next escape
            EXPECT_LE(written, capacity);
            joined.append(out, written);
            rest.remove_prefix(taken);
        }
        if (capacity >= 8) {
            EXPECT_EQ(joined, whole) << capacity;
        }
        EXPECT_EQ(whole.compare(0, joined.size(), joined), 0) << capacity;
    }
}

TEST(MessageText, WhatALibraryWritesToStandardErrorIsTakenAsOneLine) {
    StderrCapture capture;
    begin_stderr_capture(capture);
    const char said[] = "refused: \x1b[2J\nrefused: \x1b[2J\n\n  second line  \n";
    ASSERT_EQ(write(2, said, sizeof said - 1), ssize_t(sizeof said - 1));
    EXPECT_EQ(end_stderr_capture(capture), "refused: \x1b[2J;   second line");
}

}  // namespace
