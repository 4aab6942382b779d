// The GIF recorder: pictures that change anywhere, in any palette, shown at any times (also
// standing still, also far apart), then finished. The file written is read back: it must be
// a GIF whose frames lie within the picture, and whose frames laid one over the other (each
// in its colours, leaving its transparent pixels as they were) end in the last picture
// shown, in its colours.
//
// Input: steps until the input ends, each an operation byte:
//   0: a rectangle filled (x, y: u16 modulo the picture; width, height: u8 + 1; colour: u8)
//   1: a palette entry changed (index, r, g, b: u8 each, the levels modulo 64)
//   2: the clock moved (u16 hundredths)
//   3: the clock moved far (u8 times 65536 hundredths)
//   anything else: the picture shown at the present time.
// Then a last show, and the recording finished at the present time plus a u8.
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/gif_record.h"
#include "fuzz/fuzz_support.h"
#include "gfx/palette.h"

namespace {

const std::string& scratch_file() {
    static const std::string path = [] {
        char folder[] = "/tmp/korvell-gif-fuzz.XXXXXX";
        if (!mkdtemp(folder)) fuzz_abort("no scratch folder");
        return std::string(folder) + "/recording.gif";
    }();
    return path;
}

void fill(ScreenState& s, int x, int y, int w, int h, uint8_t colour) {
    const int x1 = std::min(x + w, frame_width) - 1, y1 = std::min(y + h, frame_height) - 1;
    for (int yy = y; yy <= y1; ++yy)
        std::memset(s.frame.pixels + yy * frame_width + x, colour & 15, size_t(x1 - x + 1));
    mark_dirty(s.frame, x, x1, y, y1);  // the recorder copies only what a show says changed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    auto screen = std::make_unique<ScreenState>();
    init_screen(*screen);
    RecordState record;
    std::string error;
    const std::string& path = scratch_file();
    FUZZ_CHECK(open_recording(record, path, error));
    int64_t now = 0;
    while (!in.empty()) {
        switch (in.u8()) {
        case 0: {
            const int x = in.u16() % frame_width, y = in.u16() % frame_height;
            const int w = in.u8() + 1, h = in.u8() + 1;
            fill(*screen, x, y, w, h, in.u8());
            break;
        }
        case 1: {
            uint8_t* entry = screen->palette[in.u8() % 16];
            for (int k = 0; k < 3; ++k) entry[k] = in.u8() % 64;
            break;
        }
        case 2: now += in.u16(); break;
        case 3: now += int64_t(in.u8()) * 65536; break;
        default: record_picture(record, *screen, take_dirty(screen->frame), now);
        }
    }
    record_picture(record, *screen, take_dirty(screen->frame), now);
    FUZZ_CHECK(finish_recording(record, now + in.u8(), error));

    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    FUZZ_CHECK(gif != nullptr);
    FUZZ_CHECK(DGifSlurp(gif) == GIF_OK);
    FUZZ_CHECK(gif->SWidth == frame_width && gif->SHeight == frame_height);
    FUZZ_CHECK(gif->ImageCount >= 1 && gif->ImageCount == std::max(1L, record.frames_written));
    auto rgb = [](const GifColorType& c) { return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue; };
    std::vector<uint32_t> canvas(size_t(frame_width) * frame_height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        FUZZ_CHECK(d.Left >= 0 && d.Top >= 0 && d.Width >= 1 && d.Height >= 1);
        FUZZ_CHECK(d.Left + d.Width <= frame_width && d.Top + d.Height <= frame_height);
        GraphicsControlBlock gcb{};
        FUZZ_CHECK(DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK);
        FUZZ_CHECK(gcb.DisposalMode == DISPOSE_DO_NOT);
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        FUZZ_CHECK(map != nullptr);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == gcb.TransparentColor) continue;
                FUZZ_CHECK(index < map->ColorCount);
                canvas[size_t(d.Top + y) * frame_width + d.Left + x] = rgb(map->Colors[index]);
            }
    }
    Rgb colours[16];
    palette_to_rgb(screen->palette, colours);
    for (size_t i = 0; i < canvas.size(); ++i) FUZZ_CHECK(canvas[i] == pack_rgb(colours[screen->frame.pixels[i] & 15]));
    DGifCloseFile(gif, &code);
    return 0;
}
