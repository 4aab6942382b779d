#pragma once
// The GIF file's bytes, made here rather than by giflib: its encoder spends most of a frame
// in a hash table, and it can try only one way of writing a frame. This one writes each
// frame's rectangle the way that comes out smallest, of a few it tries:
// - every pixel as it is;
// - the pixels that look as they did before (same colour on the player's canvas) as a
//   transparent index that no changed pixel uses, so the frame's codes run long over them;
// - the same, but where the pixel's own index continues the string being coded better than
//   the transparent one, its own index (both show the same colour).
// The codes start as narrow as the indices the frame writes allow (a frame of the lowest
// four indices codes them in 3 bits). A frame never needs a colour table of its own for the
// transparent index unless its changed pixels use all sixteen colours.
//
// Everything is appended to a byte buffer: the caller writes it out in large pieces.
#include <cstdint>
#include <vector>

#include "core/rect.h"

// Scratch memory kept from frame to frame.
struct GifEncoder {
    std::vector<uint8_t> own;          // each pixel's own index
    std::vector<uint8_t> unchanged;    // 1 where the pixel looks as it did
    std::vector<uint8_t> codes;        // one attempt's LZW bytes
    std::vector<uint8_t> best;         // the smallest attempt's
    std::vector<uint8_t> chosen;       // an attempt's first index for each pixel
    std::vector<uint8_t> other;        // ... and its second, where it chooses as it codes
    std::vector<uint8_t> back;         // the path that chose the indices, for the fewest changes
    std::vector<uint16_t> child;       // the string table: code * alphabet + index -> code
    std::vector<uint16_t> runs;        // the codes of runs of one index, by index and length
    std::vector<uint16_t> run_length;  // pixels of one index from each pixel on
};

// Makes room for frames of up to `pixels`, so that coding them allocates nothing.
void gif_reserve(GifEncoder& encoder, size_t pixels);

// "GIF89a", the 640x480 screen with `palette` (6-bit levels) as its colour table, and the
// loop-forever extension.
void gif_put_header(std::vector<uint8_t>& out, int width, int height, const uint8_t palette[16][3]);

struct GifFrame {
    const uint8_t* pixels = nullptr;  // the new picture, `stride` bytes a row, indices 0..15
    const uint8_t* before = nullptr;  // the picture the player shows now; nullptr: none
    int stride = 0;
    Rect rect;                                 // the part written; at least one pixel
    const uint32_t* colours = nullptr;         // RGB of each index in the new picture
    const uint32_t* colours_before = nullptr;  // ... in the picture before
    const uint8_t (*palette)[3] = nullptr;     // the new picture's palette (6-bit levels)
    bool own_palette = false;                  // not the screen's: the frame has a table of its own
    int delay = 0;                             // hundredths, 0..65535
};

// The frame, with its graphic control extension (never disposed).
void gif_put_frame(GifEncoder& encoder, std::vector<uint8_t>& out, const GifFrame& frame);

void gif_put_trailer(std::vector<uint8_t>& out);
