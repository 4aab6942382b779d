#pragma once
// A lossless animated WebP, through libwebp's animation encoder. The library is loaded when
// the first WebP recording opens, not linked: a run that records none (or records a GIF)
// maps none of it. Frames go in as whole ARGB pictures at their start times; the encoder
// keeps only what each adds to the one before. Deterministic: one thread, fixed settings,
// so the same frames give the same file.
#include <cstddef>
#include <cstdint>
#include <string>

struct WebpWriter;

// nullptr, with a message (the library missing, out of memory) in `error`, when it cannot.
WebpWriter* webp_open(int width, int height, std::string& error);
// The picture (width * height ARGB words, opaque) shown from `milliseconds` on, which never
// decrease.
bool webp_add(WebpWriter& writer, const uint32_t* argb, int64_t milliseconds, std::string& error);
// The whole file, its last frame lasting until `milliseconds`; the bytes stay the writer's
// until webp_close.
bool webp_finish(WebpWriter& writer, int64_t milliseconds, const uint8_t*& bytes, size_t& size, std::string& error);
void webp_close(WebpWriter* writer);
