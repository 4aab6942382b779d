// Reading the options apart from asking the file system: reading alone never looks at a
// file, and the two together say the first bad thing in the command line's order, as one
// pass did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_checks.h"

namespace {

const std::string missing_folder = "/nonexistent-korvell-folder/x.png";

TEST(OptionChecks, ReadingAloneAsksNoFileAndListsTheOutputs) {
    Options o;
    OutputChecks checks;
    std::string error;
    ASSERT_TRUE(read_options({"korvell", "--screenshot", missing_folder, "--record=" + missing_folder + ".gif",
                              "--screenshot-dir", "/nonexistent-korvell-folder"},
                             o, checks, error))
        << error;
    ASSERT_EQ(checks.outputs.size(), 3u);
    EXPECT_EQ(checks.outputs[0].kind, OutputKind::Screenshot);
    EXPECT_EQ(checks.outputs[0].at, 1);
    EXPECT_EQ(checks.outputs[1].kind, OutputKind::Recording);
    EXPECT_EQ(checks.outputs[2].kind, OutputKind::ScreenshotFolder);
    EXPECT_TRUE(checks.complete);
    EXPECT_FALSE(check_outputs(o, checks, error));
    EXPECT_EQ(error.rfind("cannot write the screenshot '" + missing_folder + "'", 0), 0u) << error;
}

TEST(OptionChecks, TheFirstBadThingInOrderIsSaid) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--screenshot", missing_folder, "--frames", "x"}, "cannot write the screenshot"},
        {{"--frames", "x", "--screenshot", missing_folder}, "--frames wants"},
        {{"--screenshot", missing_folder, "--headless", "--root"}, "cannot write the screenshot"},
        {{"--headless", "--root", "--record", "r.txt"}, "--headless cannot be used together with --root"},
        {{"--record", "r.txt"}, "--record writes FILE.gif or FILE.webp"},
        {{"--screenshot-dir", "/nonexistent-korvell-folder", "--size", "0"}, "--screenshot-dir wants"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"korvell"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        Options o;
        std::string error;
        EXPECT_FALSE(parse_options(int(argv.size()), argv.data(), o, error));
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

}  // namespace
