// The terminal's answers and the sizes taken from them: any bytes, arriving in pieces of any
// length, on a terminal of any size the window-size ioctl can report; then the picture placed
// from what was understood, as sixel and as blocks.
//
// Input: columns and rows (two u16 each, 0 taken as 1), then pieces until the input ends,
// each a length byte (modulo 64) and the bytes of the piece.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/terminal_view/geometry.h"
#include "platform/terminal_view/terminal_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    Geometry g;
    g.columns = in.u16();
    g.rows = in.u16();
    if (g.columns == 0) g.columns = 1;
    if (g.rows == 0) g.rows = 1;
    TerminalReplies replies;
    while (!in.empty()) {
        const std::string piece = in.bytes(in.u8() % 64);
        scan_terminal_replies(replies, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        FUZZ_CHECK(replies.parameter_count >= 0 && replies.parameter_count <= 8);
        FUZZ_CHECK(replies.cell_width >= 0 && replies.cell_height >= 0);
        FUZZ_CHECK(replies.area_width >= 0 && replies.area_height >= 0);
    }
    take_cell_size_from_replies(g, replies);
    FUZZ_CHECK(g.cell_width >= 0 && g.cell_height >= 0);
    Geometry sixel = g;
    const int visible = place_sixel_picture(sixel);
    FUZZ_CHECK(visible >= 6 && visible <= frame_height && (visible == frame_height || visible % 6 == 0));
    FUZZ_CHECK(sixel.picture_row >= 1 && sixel.picture_column >= 1);
    FUZZ_CHECK(sixel.picture_row <= g.rows && sixel.picture_column <= g.columns);
    Geometry blocks = g;
    int columns = 0, rows = 0;
    place_block_picture(blocks, columns, rows);
    FUZZ_CHECK(columns >= 1 && columns <= g.columns && columns <= frame_width);
    FUZZ_CHECK(rows >= 1 && rows <= g.rows && rows <= frame_height);
    FUZZ_CHECK(blocks.picture_column + columns - 1 <= g.columns && blocks.picture_row + rows - 1 <= g.rows);
    return 0;
}
