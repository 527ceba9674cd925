// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A client of torva32-emulator's control socket: one line out, one answer
// back ("ok", "ok REPORT" or "error: REASON").
#include <string>

class EmulatorControl {
  public:
    EmulatorControl() = default;
    ~EmulatorControl();
    EmulatorControl(const EmulatorControl&) = delete;
    EmulatorControl& operator=(const EmulatorControl&) = delete;

    // False with the reason when no emulator listens at path.
    bool connect(const std::string& path, std::string& error);
    // Sends one command line. True when the emulator answered: ok tells
    // whether it took the command, text holds its report or its reason.
    // False with the reason in text when the answer did not come.
    bool send(const std::string& line, bool& ok, std::string& text);

  private:
    int fd_ = -1;
    std::string pending_;
};

// The control socket of the emulated programmer this run is to use: the
// --emulator-control option, else what torva32-emulator puts in the
// environment of the command it runs (TORVA32_EMULATOR_CONTROL); "" for none.
std::string emulatorControlPath(const std::string& option);
