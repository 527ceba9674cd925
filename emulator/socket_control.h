// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The control commands of an emulated programmer (insert, remove, pins,
// unplug, replug, faults, time-scale, the stand-alone start line `ate`,
// `standalone status`, save) and the chips of one run: the one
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
    // The same; what the command has to tell on success goes to report
    // (the stand-alone cycle a start signal ran, the counts).
    std::string command(const std::string& line, std::string& report);
    // Writes the --image chip back through a temporary file.
    bool save(const std::string& path, std::string* error);

  private:
    void takeOut();
    // After a chip went in: the stored job's cycle in pin-contact control.
    std::string chipInserted(std::string& report);
    // Runs a stand-alone cycle; "" when it ran (pass or fail), else why not.
    std::string standAloneCycle(std::string& report);

    std::mutex mu_;
    Programmer& prog_;
    std::string appDir_;
    Chip* imageChip_ = nullptr;
    std::vector<std::unique_ptr<Chip>> bench_;
};

} // namespace emu
