#pragma once
// What --record writes, told by the file's name: FILE.gif an animated GIF, FILE.webp a
// lossless animated WebP (either in any case). The command line refuses any other name.
#include <string_view>

enum class RecordFormat { Unknown, Gif, Webp };

inline RecordFormat record_format_of(std::string_view path) {
    auto ends_with = [&](std::string_view ending) {
        if (path.size() < ending.size()) return false;
        const std::string_view tail = path.substr(path.size() - ending.size());
        for (size_t i = 0; i < ending.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != ending[i]) return false;
        }
        return true;
    };
    if (ends_with(".gif")) return RecordFormat::Gif;
    if (ends_with(".webp")) return RecordFormat::Webp;
    return RecordFormat::Unknown;
}
