#include "cli/run.h"

int main(int argc, char** argv) { return run_korvell(argc, argv); }
