// SPDX-License-Identifier: GPL-3.0-or-later
// The offline download window's rules: the record while it is open and after
// it closes, the start tests in their order against the emulated programmer,
// and the texts of its status line.
#include "engine_fixture.h"

#include "engine/offline_dialog.h"

namespace enginetest {
namespace {

using OfflineStart = EngineTest;

TEST(OfflineDialog, OpenCopiesTheItemsAndFlagsFollowTheControlMode)
{
    wusb_reset();
    std::memset(&fhead, 0, sizeof fhead);
    wusb.autoErase = 1, wusb.autoBlank = 0, wusb.autoProgram = 1, wusb.autoVerify = 1, wusb.autoWriteCfg = 1;
    wusb.secRegArea = 1;
    wusb.offlineControlMode = 1;
    offline_dialog_open();
    EXPECT_EQ(offline_items(0),
              (std::vector<std::string>{"Erase", "Program", "Verify", "WritConfig", "WritSecurityReg"}));
    EXPECT_EQ(offline_items(1), (std::vector<std::string>{"擦除", "编程", "校验", "写配置"}));
    EXPECT_EQ(wusb.offlineAteFlag, 1);
    EXPECT_EQ(wusb.offlinePinsFlag, 0);

    offline_set_control_mode(0);
    EXPECT_EQ(wusb.offlineAteFlag, 0);
    EXPECT_EQ(wusb.offlinePinsFlag, 1);
    wusb.eraseMode = 0;
    offline_dialog_close();
    EXPECT_EQ(wusb.offlineAteFlag, 0);
    EXPECT_EQ(wusb.offlinePinsFlag, 0);
    EXPECT_EQ(fhead.eraseMode, 0);
    EXPECT_EQ(fhead.offlineControlMode, 0);

    wusb.secRegArea = 0;
    wusb.autoErase = 0, wusb.autoWriteCfg = 0;
    offline_dialog_open();
    EXPECT_EQ(offline_items(0), (std::vector<std::string>{"Program", "Verify"}));
    EXPECT_EQ(wusb.offlinePinsFlag, 1);
}

TEST(OfflineDialog, StatusTexts)
{
    EXPECT_EQ(offline_result_text(1.23456789, 0, 0), "TIME: 1.23456 Sec    DownLoad file = OK! ");
    EXPECT_EQ(offline_result_text(12.5, 4, 0), "TIME: 12.5 Sec    DownLoad file = Fail! ");
    EXPECT_EQ(offline_result_text(1.23456789, 0, 1), "用时: 1.23456秒    下载文件 = 成功! ");
    EXPECT_EQ(offline_result_text(0.5, 7, 1), "用时: 0.5秒    下载文件 = 失败! ");
    EXPECT_EQ(offline_progress_shown(100), 100u);
    EXPECT_EQ(offline_progress_shown(101), 99u);
    EXPECT_EQ(offline_progress_text(42, 0), "download file Now..42% ");
    EXPECT_EQ(offline_progress_text(99, 1), "正在下载用户文件..99% ");
}

TEST_F(OfflineStart, StartTestsRefuseInTheirOrderAndPostNothing)
{
    stopWorkerKeepLink(); // no polls in the transfer log
    // Not offline capable: said before anything else, even the connection.
    offLineDownLoad_isOn_Falg.store(0);
    prog_->clearLog();
    auto s = offline_download_start();
    EXPECT_EQ(s.step, OfflineStartStep::cannotDownload);
    EXPECT_EQ(s.status.english, "Device can't download!");
    EXPECT_TRUE(prog_->transferLog().empty()) << "nothing is asked";

    // Larger than the programmer's user area (64 MiB here) by one byte.
    offLineDownLoad_isOn_Falg.store(1);
    wusb.chipSize = (64u << 20) + 1;
    msglist_reset();
    prog_->clearLog();
    s = offline_download_start();
    EXPECT_EQ(s.step, OfflineStartStep::outOfRange);
    EXPECT_EQ(s.status.english, "Out of range!");
    EXPECT_EQ(countCommands(cmdReadVersions, 0), 1u);
    EXPECT_EQ(countCommands(cmdUserErase, 0), 0u);
    EXPECT_TRUE(listLines().empty()) << "no pre-operation check";
    EXPECT_TRUE(usb_send_idle());

    // A busy mailbox (the stopped worker leaves the code there).
    usb_send_func.store(funcErase);
    s = offline_download_start();
    EXPECT_EQ(s.step, OfflineStartStep::busy);
    EXPECT_EQ(s.status.english, "usb busy");
    EXPECT_EQ(usb_send_func.load(), uint32_t(funcErase));
    usb_send_func.store(0);

    // The link held by another thread: refused at once, not waited for.
    {
        std::atomic<bool> holding{false}, release{false};
        // A thread of the test's own session.
        std::thread other([&, &session = Session::current()] {
            SessionBinding bound(session);
            usbLinkLock hold;
            holding = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s = offline_download_start();
        release = true;
        other.join();
        EXPECT_EQ(s.step, OfflineStartStep::busy);
        EXPECT_TRUE(usb_send_idle());
    }

    UsbConnectStatus.store(0);
    s = offline_download_start();
    EXPECT_EQ(s.step, OfflineStartStep::notConnected);
    EXPECT_EQ(s.status.english, "usb Not connect!");
}

TEST_F(OfflineStart, SettingsThatDoNotGoInStopBeforeThePost)
{
    // Every command packet is refused: the capacity test is skipped, the
    // pre-operation check cannot send the record.
    useChip(w25q32kb());
    offLineDownLoad_isOn_Falg.store(1);
    stopWorkerKeepLink();
    ASSERT_TRUE(prog_->setFaultScript("stall%100"));
    bool shown = false;
    auto s = offline_download_start([&] { shown = true; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(s.step, OfflineStartStep::configFail);
    EXPECT_EQ(s.status.english, "download config = Fail !");
    EXPECT_EQ(s.status.chinese, "下载设备配置 = 失败！");
    EXPECT_TRUE(usb_send_idle());
    EXPECT_EQ(countCommands(cmdUserErase, 0), 0u);
}

TEST_F(OfflineStart, PassingTestsPostTheDownload)
{
    useChip(w25q32kb());
    offLineDownLoad_isOn_Falg.store(1);
    wusb.offlineControlMode = 0;
    wusb.offlineVerify = 0;
    auto s = offline_download_start();
    ASSERT_EQ(s.step, OfflineStartStep::posted);
    EXPECT_EQ(s.status.english, "download start...");
    EXPECT_EQ(s.status.chinese, "脱机下载 开始...");
    ASSERT_TRUE(waitFor([] { return usb_send_idle(); }));
    EXPECT_EQ(usb_send_func_bank.load(), uint32_t(funcOfflineDownload));
    EXPECT_EQ(usb_send_func_ret.load(), 0u);
    // The stored record carries the pin-contact flag set at the start.
    auto settings = prog_->readMemory(0x08008000, 2048);
    EXPECT_EQ(settings[324], 1);
    EXPECT_EQ(settings[260], 0);
}

} // namespace
} // namespace enginetest
