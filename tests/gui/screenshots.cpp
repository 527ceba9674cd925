// Writes pictures of the main window (English, Chinese), the selection dialog
// during a search and the pin dialog with a partial contact into the folder
// given as the first argument. Run by scripts/screenshots.sh under Xvfb, in a
// copy of the application directory, against the in-process programmer.
#include "emulator/chip.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"

#include "app/main.h"
#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/gui/select_device.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/qt_feedback.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    QString out = QString::fromLocal8Bit(argv[1]);
    if (QFontDatabase::families().contains("WenQuanYi Micro Hei")) {
        QFont f = QApplication::font();
        f.setFamilies({f.family(), "WenQuanYi Micro Hei"});
        QApplication::setFont(f);
    }
    installQtFeedback();

    emu::InProcessBus bus;
    auto programmer = std::make_shared<emu::Programmer>();
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = "W25Q64JV";
    p.id = 0x1740EF;
    p.size = 8u << 20;
    p.secRegSize = 768;
    p.statusRegs = 3;
    programmer->insertChip(emu::Chip::create(p));
    bus.addDevice(0x0483, 0x1499, programmer);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));

    int status = 0;
    auto shot = [&](QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        if (!w->grab().save(out + "/" + name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            status = 1;
        }
    };

    {
        app::main w("TORVA-X2 [1GBIT] V4.47");
        w.resize(1100, 760);
        w.show();
        w.main_Load();
        // Wait for the connection and show a finished operation.
        for (int i = 0; i < 300 && UsbConnectStatus != 1; ++i)
            QTest::qWait(10);
        w.postCommand(funcReadId);
        for (int i = 0; i < 300; ++i)
            QTest::qWait(10);
        w.englishToolStripMenuItem_Click();
        w.postCommand(funcBlank);
        QTest::qWait(1500);
        w.tabControl1->setCurrentIndex(0);
        shot(&w, "main-en.png");
        w.chinesToolStripMenuItem_Click();
        w.tabControl1->setCurrentIndex(1);
        w.postCommand(funcReadId);
        QTest::qWait(1500);
        shot(&w, "main-cn.png");
        w.englishToolStripMenuItem_Click();

        // The dialogs in both languages: a search caught after the
        // manufacturer pass, and a chip with WP and CLK (bits 2, 5) open.
        const char* suffix[] = {"en", "cn"};
        for (uint8_t lang : {0, 1}) {
            wusb.languageFlag = lang;
            select_device sel(&w);
            sel.show();
            sel.textSearch->setText("25q128");
            QTest::qWait(300); // the manufacturer pass after the search
            shot(&sel, QString("select-device-search-%1.png").arg(suffix[lang]));
            sel.close();

            pins_read pins(0xDB, &w);
            pins.show();
            shot(&pins, QString("pins-partial-%1.png").arg(suffix[lang]));
            pins.close();

            info inf(&w);
            inf.show();
            shot(&inf, QString("info-%1.png").arg(suffix[lang]));
            inf.close();
        }
        wusb.languageFlag = 0;
        w.close();
    }
    usb_send::usb_Colse();
    setUsbTransport(nullptr);
    return status;
}
