// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Questions the worker thread has to put to the user. The worker never
// touches a window: it calls the installed answerer and blocks until it
// returns. The window program answers with its modal dialogs (on the window
// thread), the command-line front end from its options, tests from a script.
// Texts are UTF-8, already in the current language.
#include <cstdint>
#include <string>

struct VersionPrompt {
    std::string title;  // "Version message!"
    std::string text;   // "Corrent version: 123, New version: 124"
    std::string prompt; // what the user is asked to do
};

// Answers of the ID-mismatch dialog.
constexpr uint8_t idAnswerEnd = 1; // also when the dialog is closed
constexpr uint8_t idAnswerSkip = 2;
constexpr uint8_t idAnswerSave = 3; // the answerer stores the read ID into the catalogue

// Answers of the pin dialog.
constexpr uint8_t pinsAnswerReTest = 1;
constexpr uint8_t pinsAnswerCancel = 2; // also when the dialog is closed
constexpr uint8_t pinsAnswerIgnore = 3;

class EnginePrompts {
  public:
    virtual ~EnginePrompts() = default;
    // A newer main core is installed with the program. True = update now.
    virtual bool confirmCoreUpdate(const VersionPrompt& prompt) = 0;
    // The programmer's firmware cannot be updated by this program (notice only).
    virtual void coreNotUpgradable(const VersionPrompt& prompt) = 0;
    // The chip answered another ID than the catalogue holds. chipId is the
    // value read (0xFFFFFE marks a failed read), libraryId that of the device.
    virtual uint8_t idMismatch(uint32_t chipId, uint32_t libraryId) = 0;
    // The pin check found pins without contact; pinCode as the programmer
    // reported it.
    virtual uint8_t pinFailure(uint8_t pinCode) = 0;
};

// Installs the answerer (nullptr: the cautious defaults below). The object
// must outlive the worker's use of it. While the worker is being stopped the
// defaults answer instead, so a stop never waits on a question.
void setEnginePrompts(EnginePrompts* prompts);
EnginePrompts* enginePrompts();

// The answers given when nobody is asked: no update, end the operation,
// cancel the sequence. Nothing is changed without the user's word.
class DefaultPrompts : public EnginePrompts {
  public:
    bool confirmCoreUpdate(const VersionPrompt&) override { return false; }
    void coreNotUpgradable(const VersionPrompt&) override {}
    uint8_t idMismatch(uint32_t, uint32_t) override { return idAnswerEnd; }
    uint8_t pinFailure(uint8_t) override { return pinsAnswerCancel; }
};
