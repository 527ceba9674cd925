// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// torva32-combination's command-line mode, for scripts: merge pieces into
// one image, or cut a range out of a file. No Qt, so it also builds where the
// window is left out.
#include <iosfwd>
#include <string>
#include <vector>

// Exit codes: 0 saved; 1 the result could not be written; 2 a bad command
// line, a refused layout or range, or a file that cannot be read.
int runCombinationCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string combinationUsage();
