#include <gtest/gtest.h>

#include "gfx/screen.h"
#include "text/text_output.h"

TEST(Screen, Placeholder) { SUCCEED(); }
