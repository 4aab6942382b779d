/*
 * Feeds raw terminal bytes to the key decoder and compares the keys it returns, written out as
 * text, with tables of expected ones. A case is a list of chunks standing for successive reads, so
 * the same sequence can be tried whole or cut at an awkward place. One KeyDecoder carries the
 * unfinished bytes from call to call, and a last call without bytes tells it that nothing follows.
 * The later tests call the decoder directly, where the return value of a single call or the
 * pending count matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp437.h"
#include "platform/terminal_keys.h"

namespace {

// A key becomes "(character,scan)" in decimal, without separators: Enter is "(13,28)", and Up,
// which has no character, is "(0,72)". No keys give an empty string, which is how a dropped
// sequence is expected.
std::string describe(const KeyEvent* keys, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += "(" + std::to_string(keys[i].character) + "," + std::to_string(keys[i].scan) + ")";
    return s;
}

// Feed `chunks` as successive reads (more may follow after each), then a final call that
// says nothing more came; returns every key decoded.
std::string decode(const std::vector<std::string>& chunks) {
    // One decoder serves all the chunks, since the bytes of a split sequence are held in it
    // between calls.
    KeyDecoder d;
    KeyEvent out[64];
    std::string s;
    for (const std::string& c : chunks) {
        size_t n = decode_terminal_keys(d, reinterpret_cast<const uint8_t*>(c.data()), c.size(), true, out, 64);
        s += describe(out, n);
    }
    // With more set to false a held Esc has to be settled: it becomes the Esc key here, whereas
    // "\x1b" followed by "[A" in the next read must give the Up arrow alone.
    size_t n = decode_terminal_keys(d, nullptr, 0, false, out, 64);
    s += describe(out, n);
    // Nothing may stay pending after the final call, even for a broken-off sequence. EXPECT is
    // needed here because ASSERT returns without a value and cannot stand in a function returning
    // a string.
    EXPECT_EQ(d.count, 0u);
    return s;
}

struct TerminalCase {
    const char* name;
    std::vector<std::string> chunks;
    const char* keys;
};

void run_cases(const std::vector<TerminalCase>& cases) {
    for (const TerminalCase& c : cases) EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
}

TEST(TerminalKeys, PlainAndControlBytes) {
    // NUL is built with std::string(1, '\0') because a literal would end at it and give an empty
    // chunk. The UTF-8 cases go through Unicode to code page 437: C3 A4 is U+00E4, which is code
    // 132.
    run_cases({
        {"letters and punctuation", {"a+L-"}, "(97,0)(43,0)(76,0)(45,0)"},
        {"Enter as CR and as LF", {"\r\n"}, "(13,28)(13,28)"},
        {"Backspace as DEL and as BS", {"\x7f\x08"}, "(8,14)(8,14)"},
        {"Tab", {"\t"}, "(9,15)"},
        {"Ctrl+A, Ctrl+C, Ctrl+Z", {"\x01\x03\x1a"}, "(1,0)(3,0)(26,0)"},
        {"Ctrl+Space is NUL: Ctrl+2", {std::string(1, '\0')}, "(0,3)"},
        {"UTF-8 a-umlaut and box drawing", {"\xC3\xA4\xE2\x95\x94"}, "(132,0)(201,0)"},
        {"UTF-8 without a code page 437 code is dropped",
         {"\xE2\x82\xAC"
          "x"},
         "(120,0)"},
        {"stray continuation byte dropped", {"\x80y"}, "(121,0)"},
        {"UTF-8 split across reads", {"\xC3", "\xA4"}, "(132,0)"},
    });
}

TEST(TerminalKeys, EscapeSequencesOfTheCommonTerminals) {
    // The second parameter is the modifier: 2 is Shift, 3 Alt and 5 Ctrl, so F1 gives 84, 104 and
    // 94 instead of 59. The tilde numbers have gaps, F5 being 15 and F6 17. "\x1b" and "1" are
    // separate literals because a hex escape would otherwise take in the digit.
    run_cases({
        {"xterm arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, "(0,72)(0,80)(0,77)(0,75)"},
        {"application arrows", {"\x1bOA\x1bOD"}, "(0,72)(0,75)"},
        {"xterm Home, End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, "(0,71)(0,79)(0,71)(0,79)"},
        {"VT220 block", {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"}, "(0,71)(0,82)(0,83)(0,79)(0,73)(0,81)"},
        {"rxvt Home, End", {"\x1b[7~\x1b[8~"}, "(0,71)(0,79)"},
        {"F1-F4 as SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, "(0,59)(0,60)(0,61)(0,62)"},
        {"F1-F5 VT220", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, "(0,59)(0,60)(0,61)(0,62)(0,63)"},
        {"F6-F12",
         {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         "(0,64)(0,65)(0,66)(0,67)(0,68)(0,133)(0,134)"},
        {"linux console F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, "(0,59)(0,60)(0,61)(0,62)(0,63)"},
        {"Ctrl+arrows (xterm)", {"\x1b[1;5D\x1b[1;5C"}, "(0,115)(0,116)"},
        {"Ctrl+Home, End, PgUp, PgDn", {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~"}, "(0,119)(0,117)(0,132)(0,118)"},
        {"Shift+F1, Ctrl+F1, Alt+F1", {"\x1b[1;2P\x1b[1;5P\x1b[1;3P"}, "(0,84)(0,94)(0,104)"},
        {"Shift+F5, Ctrl+F10, Alt+F12", {"\x1b[15;2~\x1b[21;5~\x1b[24;3~"}, "(0,88)(0,103)(0,140)"},
        {"Shift+arrow is the arrow", {"\x1b[1;2A"}, "(0,72)"},
        {"rxvt Ctrl+arrows and Ctrl forms", {"\x1bOd\x1bOc\x1b[5^"}, "(0,115)(0,116)(0,132)"},
        {"rxvt Shift forms", {"\x1b[2$\x1b[b"}, "(0,82)(0,80)"},
        {"Shift+Tab", {"\x1b[Z"}, "(0,15)"},
        {"application keypad", {"\x1bOq\x1bOk\x1bOm\x1bOM"}, "(49,0)(43,78)(45,74)(13,28)"},
        {"Meta sends Esc: Alt+letter, Alt+digit",
         {"\x1bq\x1b"
          "1"},
         "(0,16)(0,120)"},
    });
}

TEST(TerminalKeys, LoneEscSplitAndUnknownSequences) {
    // An unknown sequence must vanish up to and including its final byte, or its tail would arrive
    // as typed characters: "\x1b[1;5Xz" leaves just the z.
    run_cases({
        {"lone Esc", {"\x1b"}, "(27,1)"},
        {"Esc twice", {"\x1b\x1b"}, "(27,1)(27,1)"},
        {"sequence split after Esc", {"\x1b", "[A"}, "(0,72)"},
        {"sequence split inside the parameters", {"\x1b[1;", "5C"}, "(0,116)"},
        {"linux F-key split", {"\x1b[", "[B"}, "(0,60)"},
        {"unknown final dropped whole", {"\x1b[1;5Xz"}, "(122,0)"},
        {"unknown tilde number dropped", {"\x1b[99~a"}, "(97,0)"},
        {"mouse report dropped", {"\x1b[<0;10;20M"}, ""},
        {"private-mode reply dropped", {"\x1b[?1;2c"}, ""},
        {"broken-off sequence at the end dropped", {"\x1b[1;"}, ""},
        {"unknown SS3 dropped", {"\x1bOz+"}, "(43,0)"},
        {"Esc before an unknown control byte", {"\x1b\x05"}, ""},
    });
}

// The terminal's answers to the view's questions are never keys, however they arrive; the
// keys after them are.
TEST(TerminalKeys, AnswersOfTheTerminalAreDroppedWhole) {
    run_cases({
        {"DECRQSS answer, colon form (xterm)", {"\x1bP1$r0;48:2::1:2:3m\x1b\\q"}, "(113,0)"},
        {"XTGETTCAP answer", {"\x1bP1+r524742=382F382F38\x1b\\"}, ""},
        {"refused XTGETTCAP", {"\x1bP0+r524742\x1b\\"}, ""},
        {"split after the introducer", {"\x1bP", "1$r0m\x1b\\", "x"}, "(120,0)"},
        {"split between the introducer's bytes", {"\x1b", "P1$r0m\x1b\\x"}, "(120,0)"},
        {"split inside the terminator", {"\x1bP1$r0m\x1b", "\\x"}, "(120,0)"},
        {"one byte a read", {"\x1b", "P", "1", "$", "r", "m", "\x1b", "\\", "x"}, "(120,0)"},
        {"OSC ended by BEL", {"\x1b]11;rgb:0000/0000/0000\x07q"}, "(113,0)"},
        {"OSC ended by ST", {"\x1b]11;rgb:0000/0000/0000\x1b\\q"}, "(113,0)"},
        {"kitty graphics answer (APC)", {"\x1b_Gi=31;OK\x1b\\q"}, "(113,0)"},
        {"PM and SOS", {"\x1b^x\x1b\\\x1bXy\x1b\\q"}, "(113,0)"},
        {"BEL is text inside a DCS", {"\x1bP1$r\x07q\x1b\\x"}, "(120,0)"},
        {"C1 DCS ended by C1 ST",
         {"\x90"
          "1$r0m\x9c"
          "q"},
         "(113,0)"},
        {"CAN cancels a string", {"\x1bP1$r\x18q"}, "(113,0)"},
        {"Esc in a string starts a sequence", {"\x1bP1$r\x1b[Aq"}, "(0,72)(113,0)"},
        {"device attributes and sizes", {"\x1b[?62;4;22c\x1b[4;480;640t\x1b[6;16;8t\x1b[0nq"}, "(113,0)"},
        {"answers back to back", {"\x1bP1+r524742\x1b\\\x1bP1$r48;2;1;2;3m\x1b\\\x1b[?1;2cq"}, "(113,0)"},
        // xterm's attributes, cut by a read of 64 bytes after its XTVERSION and DECRQSS answers.
        {"long attributes split over reads",
         {"\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;1", "8;21;22;28cq"},
         "(113,0)"},
    });
}

TEST(TerminalKeys, AnUnendedStringGivenUpGivesTheKeysBack) {
    KeyDecoder d;
    KeyEvent out[8];
    const uint8_t opened[] = {0x1b, 'P', 'q'};  // Alt+Shift+P typed, then q
    EXPECT_EQ(decode_terminal_keys(d, opened, 3, true, out, 8), 0u);
    // The call that says nothing more came yields no keys from the open string; giving the string
    // up is a separate step for the caller.
    EXPECT_EQ(decode_terminal_keys(d, nullptr, 0, false, out, 8), 0u);
    abandon_control_string(d);
    const uint8_t key[] = {'q'};
    // The q after abandoning is a key again, while the P and q taken into the string before are
    // not returned.
    ASSERT_EQ(decode_terminal_keys(d, key, 1, true, out, 8), 1u);
    EXPECT_EQ(describe(out, 1), "(113,0)");
}

TEST(TerminalKeys, PendingSequenceWaitsForMoreBytes) {
    KeyDecoder d;
    KeyEvent out[8];
    const uint8_t esc[] = {0x1b, '['};
    EXPECT_EQ(decode_terminal_keys(d, esc, 2, true, out, 8), 0u);
    // Both bytes, Esc and [, are held. They join "24~" in the next call to make F12, and the x
    // behind it is a key of its own.
    EXPECT_EQ(d.count, 2u);
    const uint8_t rest[] = {'2', '4', '~', 'x'};
    // ASSERT, because describe below reads two entries of out.
    ASSERT_EQ(decode_terminal_keys(d, rest, 4, true, out, 8), 2u);
    EXPECT_EQ(describe(out, 2), "(0,134)(120,0)");
    EXPECT_EQ(d.count, 0u);
}

TEST(TerminalKeys, KeysBeyondTheCapacityWaitForTheNextCall) {
    KeyDecoder d;
    KeyEvent out[2];
    const uint8_t bytes[] = {'a', 'b', 'c', 0x1b, '[', 'A'};
    ASSERT_EQ(decode_terminal_keys(d, bytes, 6, true, out, 2), 2u);
    EXPECT_EQ(describe(out, 2), "(97,0)(98,0)");
    // No new bytes are passed, so c and the Up arrow must come from what the decoder kept when out
    // was full.
    ASSERT_EQ(decode_terminal_keys(d, nullptr, 0, false, out, 2), 2u);
    EXPECT_EQ(describe(out, 2), "(99,0)(0,72)");
}

}  // namespace
