// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker's questions, answered by the window program's modal dialogs on
// the UI thread. The worker blocks until the dialog is closed.
#include "engine/prompts.h"

class QtPrompts : public EnginePrompts {
  public:
    bool confirmCoreUpdate(const VersionPrompt& prompt) override;
    void coreNotUpgradable(const VersionPrompt& prompt) override;
    uint8_t idMismatch(uint32_t chipId, uint32_t libraryId) override;
    uint8_t pinFailure(uint8_t pinCode) override;
};

// Installs one QtPrompts for the process.
void installQtPrompts();
