// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Everything the command line prints: message-list lines as the window shows
// them, progress, results and command-specific records, as text or as one
// JSON object per line. Safe to call from the worker thread (the prompts
// print from there).
#include "buffer/info_line.h"
#include "engine/front_end.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>

// A JSON object built field by field, in order.
class JsonObject {
  public:
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonObject& add(const std::string& key, int64_t value);
    JsonObject& add(const std::string& key, uint32_t value) { return add(key, int64_t(value)); }
    JsonObject& add(const std::string& key, int value) { return add(key, int64_t(value)); }
    JsonObject& add(const std::string& key, bool value);
    JsonObject& add(const std::string& key, double value);
    JsonObject& addRaw(const std::string& key, const std::string& json);
    std::string str() const { return "{" + body_ + "}"; }

  private:
    void key(const std::string& k);
    std::string body_;
};

// JSON string literal of UTF-8 text, quotes included.
std::string jsonString(const std::string& text);
// One CSV field: quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& s);

class Printer {
  public:
    Printer(FILE* out, FILE* err, bool json, bool progressLine)
        : out_(out), err_(err), json_(json), progressLine_(progressLine)
    {
    }

    bool json() const { return json_; }
    // Sends lines and records to err instead of out (when out carries data).
    void linesToErr() { lineStream_ = err_; }

    // A message line; state 0 normal, 1 failure, 2 warning. In JSON the
    // key, when there is one, names the line whatever the language.
    void line(const std::string& text, int state, const std::string& key = "");
    void line(const FrontEndLine& line, int languageFlag);
    void line(const InfoLine& line, int languageFlag);
    void progress(uint32_t value);
    // Progress as a line per tenth, without control characters.
    void setPlainProgress(bool plain) { plainProgress_ = plain; }
    // The elapsed-time line of a finished command, as the window shows it.
    void result(const std::string& command, uint32_t code, double seconds, int languageFlag);
    // A command-specific record: in JSON the object (its "event" first), in
    // text the given text line.
    void record(const JsonObject& object, const std::string& text);
    // Plain text that has no JSON form (help, lists in text mode).
    void text(const std::string& text);
    // The one-line reason of a usage or input error, on err.
    void error(const std::string& reason);
    void endProgress();

  private:
    void clearProgressLocked();
    void emitLocked(const std::string& s);

    std::mutex m_;
    FILE* out_;
    FILE* err_;
    FILE* lineStream_ = nullptr;
    bool json_;
    bool progressLine_;
    bool progressShown_ = false;
    bool plainProgress_ = false;
    int64_t lastProgress_ = -1;
};
