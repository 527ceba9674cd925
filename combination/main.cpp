// SPDX-License-Identifier: GPL-3.0-or-later
// torva32-combination: with no arguments the merging window, with arguments
// the same work from the command line.
#include "command_line.h"
#include "torva32_version.h"

#include <cstring>
#include <iostream>

#ifdef TORVA32_COMBINATION_WINDOW
#include "combination/gui/combination.h"
#endif

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::cout << "torva32-combination " << torva32Version << "\n";
        return 0;
    }
    if (argc > 1)
        return runCombinationCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
#ifdef TORVA32_COMBINATION_WINDOW
    return runCombinationWindow(argc, argv);
#else
    std::cerr << "torva32-combination: this build has no window; use the command line\n"
              << combinationUsage();
    return 2;
#endif
}
