// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The control commands of an emulated programmer (insert, remove, pins,
// unplug, replug, faults, time-scale) and the chips of one run: the one
// loaded from --image is saved back at the end wherever it is (socket or
// bench). Chips taken out wait on the bench, the last one out on top:
// insert without a name puts that one back.
#include "emulator/programmer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emu {

class SocketControl {
  public:
    SocketControl(Programmer& p, std::string appDir) : prog_(p), appDir_(std::move(appDir)) {}

    void insertImageChip(std::unique_ptr<Chip> chip);
    // One control line; the empty string on success, else the reason.
    std::string command(const std::string& line);
    // Writes the --image chip back through a temporary file.
    bool save(const std::string& path, std::string* error);

  private:
    void takeOut();

    std::mutex mu_;
    Programmer& prog_;
    std::string appDir_;
    Chip* imageChip_ = nullptr;
    std::vector<std::unique_ptr<Chip>> bench_;
};

} // namespace emu
