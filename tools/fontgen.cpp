// Build-time tool: turns a PSF1 font file (optionally gzip-compressed) into a C++ source
// holding the 256 glyphs of 16 bytes, so the program needs no font file at run time.
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvell_fontgen FONT.psf[.gz] OUT.cpp\n");
        return 2;
    }
    gzFile in = gzopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "korvell_fontgen: cannot open %s (Debian's package console-data installs it)\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char buffer[4096];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    gzclose(in);
    // PSF1: magic 0x36 0x04, mode byte, character height; then the glyphs.
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
        std::fprintf(stderr, "korvell_fontgen: %s is not a PSF1 font\n", argv[1]);
        return 1;
    }
    if (data[3] != 16 || data.size() < 4 + 256 * 16) {
        std::fprintf(stderr, "korvell_fontgen: %s is not an 8x16 font of at least 256 glyphs\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "korvell_fontgen: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "// Generated from %s by korvell_fontgen. Do not edit.\n", argv[1]);
    std::fprintf(out, "#include \"text/font.h\"\n\nconst unsigned char font_8x16[256][16] = {\n");
    for (int c = 0; c < 256; ++c) {
        std::fprintf(out, "    {");
        for (int r = 0; r < 16; ++r) std::fprintf(out, "0x%02x%s", data[4 + c * 16 + r], r < 15 ? "," : "");
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
