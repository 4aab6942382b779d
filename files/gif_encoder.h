#pragma once
// The GIF file's bytes, made here rather than by giflib: its encoder spends most of a frame
// in a hash table, and it can try only one way of writing a frame. This one codes each
// frame's rectangle the ways below and keeps the smallest:
// - every pixel as it is;
// - the pixels that look as they did before (the same colour on the player's canvas) as a
//   transparent index that no changed pixel uses, so the codes run long over them;
// - as that, but an unchanged pixel as its own index wherever that continues the string
//   being matched further (both show the same colour);
// - as that, with each unchanged pixel's index chosen beforehand for the fewest changes
//   of index along the rows.
// The codes start as narrow as the indices written allow (the lowest four: 3-bit codes), and
// the caller may order the colour tables so that the colours used most get the lowest. A
// frame needs a colour table of its own for the transparent index only when its changed
// pixels use all sixteen colours. On four runs of all four displays the file comes out a
// little smaller than gifsicle -O3 makes it (bench/record_size.py).
//
// Everything is appended to a byte buffer: the caller writes it out in large pieces.
#include <cstdint>
#include <vector>

#include "core/rect.h"

// Scratch memory kept from frame to frame: the arrays only grow, so a frame allocates
// nothing once gif_reserve has made room for it.
struct GifEncoder {
    std::vector<uint8_t> own;        // each pixel's own index
    std::vector<uint8_t> unchanged;  // 1 where the pixel looks as it did
    std::vector<uint8_t> codes;      // one attempt's LZW bytes: the first codes_size
    std::vector<uint8_t> best;       // the smallest attempt's: the first best_size
    size_t codes_size = 0, best_size = 0;
    std::vector<uint8_t> chosen;  // an attempt's first index for each pixel
    std::vector<uint8_t> other;   // ... and its second, where it chooses as it codes
    std::vector<uint8_t> back;    // the path that chose the indices, for the fewest changes
    std::vector<uint16_t> child;  // the string table: code * alphabet + index -> code
    std::vector<uint16_t> runs;   // the codes of runs of one index, by index and length
};

// Makes room for frames of up to `pixels`, so that coding them allocates nothing.
void gif_reserve(GifEncoder& encoder, size_t pixels);

// "GIF89a", the 640x480 screen with `palette` (6-bit levels) as its colour table, each entry
// i at order[i], and the loop-forever extension.
void gif_put_header(std::vector<uint8_t>& out, int width, int height, const uint8_t palette[16][3],
                    const uint8_t order[16]);

struct GifFrame {
    const uint8_t* pixels = nullptr;  // the new picture, `stride` bytes a row, indices 0..15
    const uint8_t* before = nullptr;  // the picture the player shows now; nullptr: none
    int stride = 0;
    Rect rect;                                 // the part written; at least one pixel
    const uint32_t* colours = nullptr;         // RGB of each index in the new picture
    const uint32_t* colours_before = nullptr;  // ... in the picture before
    const uint8_t (*palette)[3] = nullptr;     // the new picture's palette (6-bit levels)
    bool own_palette = false;                  // not the screen's: the frame has a table of its own
    const uint8_t* order = nullptr;            // where each palette index stands in the tables
    int delay = 0;                             // hundredths, 0..65535
};

// The frame, with its graphic control extension (never disposed).
void gif_put_frame(GifEncoder& encoder, std::vector<uint8_t>& out, const GifFrame& frame);

void gif_put_trailer(std::vector<uint8_t>& out);
