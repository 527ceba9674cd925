// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM (logout, a service stop) and SIGHUP close the window as File > Exit
// does: idle, the catalogue is written back, so the language and the chip
// hold for the next start; during an operation the window asks first.
#include "desktop_fixture.h"

#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/usb_send.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <cstring>

namespace {

using namespace guitest;

class SignalClose : public Desktop {};
// Without a programmer the worker takes nothing, so a code in the mailbox
// stands for a running operation as long as the test needs.
class SignalCloseBusy : public WindowTest {};

TEST_F(SignalClose, IdleWindowWritesTheCatalogueBack)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        if (!window_) {
            app::main& w = open();
            ASSERT_TRUE(w.startupComplete());
        }
        // As the menus would leave it: Chinese, and another chip current.
        window_->chinesToolStripMenuItem_Click();
        uint32_t mi = 0, di = 0;
        const char* chip = sig == SIGTERM ? "W25Q128JV" : "W25Q32JV";
        ASSERT_TRUE(catalogue_find("Winbond", chip, mi, di));
        ASSERT_TRUE(catalogue_select(mi, di));

        bool closed = false;
        QObject::connect(window_.get(), &app::main::windowClosed, [&] { closed = true; });
        std::raise(sig);
        ASSERT_TRUE(waitFor([&] { return closed; }, 5000)) << "the window did not close";
        EXPECT_FALSE(window_->isVisible());
        window_.reset();

        // The next start reads what the close wrote.
        resetAll();
        AppPath = QDir::currentPath().toStdString();
        work_take_AppPath();
        ASSERT_NE(LoadDeviceFile(), 0u);
        EXPECT_EQ(fhead.languageFlag, 1);
        EXPECT_STREQ(devi.deviceName, chip);
        resetAll();
        chooseChip("Winbond", "W25Q64JV");
    }
}

TEST_F(SignalCloseBusy, DuringAnOperationItAsksAsTheCloseDoes)
{
    chooseChip("Winbond", "W25Q64JV");
    ASSERT_TRUE(open().startupComplete());
    usb_send_func = funcErase; // as if a command ran
    int asked = 0;
    {
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            ++asked;
            EXPECT_EQ(box->objectName(), "closeQuestion");
            box->button(QMessageBox::No)->click();
        });
        std::raise(SIGTERM);
        ASSERT_TRUE(waitFor([&] { return asked == 1; }, 5000));
        QTest::qWait(50);
        EXPECT_TRUE(answer.strays().isEmpty());
    }
    EXPECT_TRUE(window_->isVisible()) << "No keeps the window and the operation";
    EXPECT_EQ(usb_send_func.load(), uint32_t(funcErase));
    usb_send_func = 0;
}

} // namespace
