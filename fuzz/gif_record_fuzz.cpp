// The GIF recorder: pictures that change anywhere, in any palette, shown at any times (also
// standing still, also far apart), then finished. The file written is read back: it must be
// a GIF whose frames lie within the picture, and whose frames laid one over the other end in
// the last picture shown.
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
    for (int yy = y; yy < std::min(y + h, frame_height); ++yy)
        std::memset(s.frame.pixels + yy * frame_width + x, colour & 15, size_t(std::min(w, frame_width - x)));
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
        default: record_picture(record, *screen, now);
        }
    }
    record_picture(record, *screen, now);
    FUZZ_CHECK(finish_recording(record, now + in.u8(), error));

    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    FUZZ_CHECK(gif != nullptr);
    FUZZ_CHECK(DGifSlurp(gif) == GIF_OK);
    FUZZ_CHECK(gif->SWidth == frame_width && gif->SHeight == frame_height);
    FUZZ_CHECK(gif->ImageCount >= 1 && gif->ImageCount == std::max(1L, record.frames_written));
    std::vector<uint8_t> canvas(size_t(frame_width) * frame_height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        FUZZ_CHECK(d.Left >= 0 && d.Top >= 0 && d.Width >= 1 && d.Height >= 1);
        FUZZ_CHECK(d.Left + d.Width <= frame_width && d.Top + d.Height <= frame_height);
        for (int y = 0; y < d.Height; ++y)
            std::memcpy(canvas.data() + (d.Top + y) * frame_width + d.Left, image.RasterBits + y * d.Width,
                        size_t(d.Width));
    }
    FUZZ_CHECK(std::memcmp(canvas.data(), screen->frame.pixels, canvas.size()) == 0);
    DGifCloseFile(gif, &code);
    return 0;
}
