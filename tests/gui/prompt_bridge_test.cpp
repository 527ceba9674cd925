// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge that puts the worker's questions to the user on the window's
// thread.
#include "gui_fixture.h"

#include "engine/msglist.h"
#include "session/session.h"
#include "ui/prompt_bridge.h"

#include <atomic>
#include <chrono>
#include <thread>

// Closing the window joins the worker on the UI thread; a question the worker
// puts at that moment must not wait for a UI thread that will not come back.
TEST(PromptBridge, AQuestionNotYetShownIsDroppedWhenTheStopIsAsked)
{
    guitest::testApp();
    std::atomic<bool>& engineStopping = Session::current().engineStopping_;
    QtPrompts prompts;
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = prompts.pinFailure(0x08); });
    // The UI thread does not run events here, as when it sits in the join.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.load(), -1) << "the question waits for the UI thread";
    engineStopping.store(true);
    worker.join();
    engineStopping.store(false);
    EXPECT_EQ(answer.load(), pinsAnswerCancel);
    // The dropped call never opens its dialog later.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
