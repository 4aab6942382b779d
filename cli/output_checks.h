#pragma once
// The file system's part of the command line: whether the files a run will write can be
// written and its screenshots' folder takes files, asked once the options are read
// (read_options, cli/options.h) and before anything changes. Apart from the reading, so that
// the page, which writes no files, reads its options without this.
#include <string>

#include "cli/options.h"

// The first output that cannot be had, among those before where reading stopped, in the
// command line's order; then, when reading found nothing wrong, the rules across the
// outputs. false with the one-line message in `error`.
bool check_outputs(const Options& options, const OutputChecks& checks, std::string& error);
