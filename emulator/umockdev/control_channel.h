// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Line commands for a running emulator, from a FIFO or a Unix stream
// socket. Each complete line goes to the handler on the channel's own
// thread; the handler returns "" for success or a reason. Socket clients get
// "ok" (followed by a space and the handler's report, when it made one) or
// "error: <reason>" back for every line; with a FIFO, errors go to standard
// error.
#include <functional>
#include <memory>
#include <string>

namespace emu {

class ControlChannel {
  public:
    using Handler = std::function<std::string(const std::string& line)>;
    // A handler that may also report something on success.
    using ReportingHandler = std::function<std::string(const std::string& line, std::string& report)>;

    ControlChannel();
    ~ControlChannel(); // stops the thread; removes a socket it made
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // An existing FIFO at path is read; a stale socket is replaced; anything
    // else existing there is refused. Otherwise a socket is made.
    bool open(const std::string& path, Handler handler, std::string* error);
    bool open(const std::string& path, ReportingHandler handler, std::string* error);
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace emu
