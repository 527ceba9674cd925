// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the main window (English, Chinese), the selection dialog
// during a search, the pin dialog with a partial contact, the offline
// download after a download, the update check and the USB set-up into the folder
// given as the first argument; then the main window and every dialog under a
// dark palette in both languages (dark-*.png). Run by scripts/screenshots.sh
// under Xvfb, in a copy of the application directory, against the in-process
// programmer.
#include "emulator/chip.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"

#include "app/main.h"
#include "buffer/gui/buff_copy.h"
#include "buffer/gui/buff_edit.h"
#include "buffer/gui/buff_fill.h"
#include "buffer/gui/buff_goto.h"
#include "buffer/gui/serial_num.h"
#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/device_file.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/records.h"
#include "combination/gui/combination.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/gui/download.h"
#include "engine/gui/updata.h"
#include "engine/gui/usbInstall.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "nand/gui/Nand_Add.h"
#include "nand/gui/Nand_Edit.h"
#include "nand/gui/Nand_options.h"
#include "nand/partitions.h"
#include "nand/vendor_tables.h"
#include "ui/qt_feedback.h"
#include "uid/gui/UIDencryption.h"
#include "uid/uid_derive.h"
#include "window_walk.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>

// The NAND options (block area, partition table, help pages), the partition
// entry dialogs and the UID encryption dialog in both languages.
template <typename Shot> void nandAndUidShots(QWidget* owner, Shot& shot)
{
    // The whole of wusb is copied here and put back at the end, so the chip type, names, size, bad
    // block mode, partitions, UID setting and language changed below do not reach the pictures
    // taken after this function.
    const wusb_def saved = wusb;
    wusb.chipType = chipTypeSpiNand;
    std::memcpy(wusb.manufName, "Winbond", 7);
    // The field is cleared first because the copy below brings eight characters and no terminating
    // zero; the tail of a longer name would otherwise follow them.
    std::memset(wusb.deviceName, 0, sizeof wusb.deviceName);
    std::memcpy(wusb.deviceName, "W25N01GV", 8);
    wusb.chipSize = 128u << 20;
    MXIC_Nand_To_Workdata();
    partition_def table{};
    // Each row is start, last and used. A row starts at the number where the one before it ends,
    // and used stays within the difference: 50 of 100, 100 of 100, 600 of 824.
    const uint32_t entries[3][3] = {{0, 100, 50}, {100, 200, 100}, {200, 1024, 600}};
    for (int i = 0; i < 3; ++i) {
        table.partStart[i] = entries[i][0];
        table.partLast[i] = entries[i][1];
        table.partUsed[i] = entries[i][2];
    }
    // The count has to agree with the rows filled in above; the rest of the table is zero from its
    // initialiser.
    table.partCount = 3;
    nand_set_part_table(wusb, table);
    const char* suffix[] = {"en", "cn"};
    // The same number is the language flag and the index into suffix: 0 gives English and "en", 1
    // gives Chinese and "cn".
    for (uint8_t lang : {0, 1}) {
        wusb.languageFlag = lang;
        // Set again in each pass, because the first pass leaves the mode at 1 and the first
        // picture is meant to show mode 0.
        wusb.nandBadBlockMode = 0;
        {
            Nand_options d(owner);
            d.show();
            shot(&d, QString("nand-options-%1.png").arg(suffix[lang]));
            wusb.nandBadBlockMode = 1;
            // The mode was written straight into wusb and not through the dialog's controls, so
            // the open dialog is told to read it again before a cell is selected.
            d.nand_init();
            QCoreApplication::processEvents();
            d.dataGridView1->setCurrentCell(1, 1);
            shot(&d, QString("nand-options-partitions-%1.png").arg(suffix[lang]));
            d.button3->click();
            shot(&d, QString("nand-options-help-skip-%1.png").arg(suffix[lang]));
            d.helpPages->setCurrentIndex(1);
            shot(&d, QString("nand-options-help-other-%1.png").arg(suffix[lang]));
            d.close();
        }
        {
            Nand_Add a(owner);
            a.show();
            a.textBox1->setText("200");
            a.textBox2->setText("300");
            a.textBox3->setText("10");
            shot(&a, QString("nand-add-%1.png").arg(suffix[lang]));
            a.close();
            // The selection is a global that Nand_Edit has no argument for, so it is set before
            // the dialog is constructed.
            nand_sel_num = 2;
            Nand_Edit e(owner);
            e.radioButton2->setChecked(true);
            e.show();
            shot(&e, QString("nand-edit-%1.png").arg(suffix[lang]));
            e.close();
        }
        {
            uid_set_enable(wusb, true);
            UIDencryption u(owner);
            u.show();
            u.comboBox1->setCurrentIndex(3);
            u.textBox1->setText("0000");
            u.textBox2->setText("32");
            u.richTextBox1->setPlainText("TORVA32-KEY");
            // The button is pressed only after the choice, both numbers and the key text are in
            // place, so that the picture shows the result for these inputs.
            u.button6->click();
            shot(&u, QString("uid-encryption-%1.png").arg(suffix[lang]));
            u.close();
        }
    }
    wusb = saved;
    // This global lies outside wusb, so the restore above does not cover it.
    nand_sel_num = 0;
}

// Returns 2 without an output folder and 1 when a picture could not be written or the merging
// window stayed busy too long. Such a failure does not stop the run, so the remaining pictures are
// still made.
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
        // The default family stays first and the second one supplies the glyphs it lacks, such as
        // Chinese characters. Without that font installed the application font is left as it is.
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
    // 8u << 20 is 8388608 bytes, or 64 Mbit. The buffer editor pictures further down use the same
    // size and the same 768 bytes of security registers.
    p.size = 8u << 20;
    p.secRegSize = 768;
    p.statusRegs = 3;
    programmer->insertChip(emu::Chip::create(p));
    bus.addDevice(0x0483, 0x1499, programmer);
    // The transport works on the local bus, so it is taken out again before main returns and the
    // bus is destroyed.
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));

    int status = 0;
    // Pending events are run first so that a window just shown is laid out and painted. The file
    // type follows from the suffix of the name, and save() does not create the folder, so it must
    // exist already.
    auto shot = [&](QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        if (!w->grab().save(out + "/" + name)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            status = 1;
        }
    };

    {
        // The window lives only in this block: it is gone before the USB side is closed and the
        // transport removed.
        app::main w("TORVA-X2 [1GBIT] V4.47");
        w.resize(1100, 760);
        w.show();
        w.main_Load();
        // Wait for the connection and show a finished operation.
        for (int i = 0; i < 300 && UsbConnectStatus != 1; ++i)
            QTest::qWait(10);
        // The wait above ends after 300 turns of 10 ms, about three seconds, and the run goes on
        // even if no connection was seen.
        w.postCommand(funcReadId);
        // This loop tests no condition: it lets about three seconds pass while qWait keeps the
        // event loop running, which gives the command time to finish.
        for (int i = 0; i < 300; ++i)
            QTest::qWait(10);
        w.englishToolStripMenuItem_Click();
        w.postCommand(funcBlank);
        QTest::qWait(1500);
        w.tabControl1->setCurrentIndex(0);
        shot(&w, "main-en.png");
        w.chinesToolStripMenuItem_Click();
        // The Chinese picture shows the second tab and the English one the first, so the pair
        // covers two tabs as well as two languages.
        w.tabControl1->setCurrentIndex(1);
        w.postCommand(funcReadId);
        QTest::qWait(1500);
        shot(&w, "main-cn.png");
        w.englishToolStripMenuItem_Click();

        // The dialogs in both languages: a search caught after the
        // manufacturer pass, and a chip with WP and CLK (bits 2, 5) open.
        const char* suffix[] = {"en", "cn"};
        for (uint8_t lang : {0, 1}) {
            // Only the flag is written, without the main window's menu handler, so it must be set
            // before the dialogs of this pass are constructed.
            wusb.languageFlag = lang;
            select_device sel(&w);
            sel.show();
            sel.textSearch->setText("25q128");
            QTest::qWait(300); // the manufacturer pass after the search
            shot(&sel, QString("select-device-search-%1.png").arg(suffix[lang]));
            sel.close();

            // 0xDB is 1101 1011 in binary. Bits 2 and 5 are the clear ones, so a clear bit stands
            // for an open contact.
            pins_read pins(0xDB, &w);
            pins.show();
            shot(&pins, QString("pins-partial-%1.png").arg(suffix[lang]));
            pins.close();

            info inf(&w);
            inf.show();
            shot(&inf, QString("info-%1.png").arg(suffix[lang]));
            inf.close();

            // The register editor with a selector open, the serial number
            // settings with numbering on.
            config2 cfg(&w);
            cfg.show();
            cfg.dataGridView_CellClick(1, 6);
            shot(&cfg, QString("config2-%1.png").arg(suffix[lang]));
            cfg.close();

            // The setting is kept and put back around this one dialog, so that the download below
            // runs with numbering as it was before.
            const uint8_t numbering = wusb.serialNumEnable;
            wusb.serialNumEnable = 1;
            serial_num sn(&w);
            sn.show();
            shot(&sn, QString("serial-num-%1.png").arg(suffix[lang]));
            sn.close();
            wusb.serialNumEnable = numbering;
            download off(&w);
            off.show();
            off.button2_Click();
            // A fixed 1.5 seconds is allowed for the operation; its outcome is not checked here,
            // and the picture shows whatever state was reached.
            QTest::qWait(1500);
            shot(&off, QString("download-%1.png").arg(suffix[lang]));
            off.close();

            WebUpdateConfig web;
            web.site = "https://www.vendrel.example";
            web.programVersion = 447;
            updata upd(web, &w);
            // The result lines are put in by hand, so they need no answer from a site. 447 is the
            // V4.47 of the window title, which makes the listed V4.48 the newer one.
            upd.listBox1->addItems({"download mainPage.html = OK", "9.html", "TORVA32 FLASH V4.48"});
            upd.show();
            shot(&upd, QString("updata-%1.png").arg(suffix[lang]));
            upd.close();

            usbInstall usb(&w);
            usb.show();
            usb.button2_Click();
            shot(&usb, QString("usbInstall-%1.png").arg(suffix[lang]));
            usb.button3_Click();
            shot(&usb, QString("usbInstall-page2-%1.png").arg(suffix[lang]));
            usb.close();
        }
        nandAndUidShots(&w, shot);

        // The buffer editor on both tabs over a little text, a byte typed,
        // and its three dialogs.
        devi.chipSize = 8u << 20;
        wusb.chipSize = 8u << 20;
        wusb.secRegSize = 768;
        wusb.secRegArea = 1;
        // The erased range covers the flash image and the security registers right behind it:
        // 8388608 + 768 = 8389376 bytes.
        fillErased(0, (8u << 20) + 768);
        const char sample[] = "torva32 buffer editor <page 0> 0123456789 ABCDEF abcdef @?";
        // sizeof counts the terminating zero, so a 00 byte follows the text in the buffer. The
        // next copy takes exactly its 18 characters and starts at the first byte after the flash
        // image.
        std::memcpy(UserBuff + 0x20, sample, sizeof sample);
        std::memcpy(UserBuff + (8u << 20), "security registers", 18);
        for (uint8_t lang : {0, 1}) {
            wusb.languageFlag = lang;
            // The address is a global that outlives the editor, so it is reset to give both
            // languages the same starting page.
            buffCurrentAddr = 0;
            buff_edit ed(&w);
            ed.show();
            ed.model().clickData(2, 7);
            // The click went straight to the model and not through the view, so the display is
            // refreshed by hand before the picture.
            ed.DispBuff();
            shot(&ed, QString("buff-edit-flash-%1.png").arg(suffix[lang]));
            ed.tabControl1->setCurrentIndex(1);
            shot(&ed, QString("buff-edit-secreg-%1.png").arg(suffix[lang]));
            ed.close();

            buff_goto go(&w);
            go.show();
            // Real key events are sent one by one here, so the field's own key handling runs,
            // which setText would bypass.
            QTest::keyClicks(go.richTextBox1, "0012");
            shot(&go, QString("buff-goto-%1.png").arg(suffix[lang]));
            buff_fill fill(&w);
            fill.show();
            shot(&fill, QString("buff-fill-%1.png").arg(suffix[lang]));
            buff_copy copy(8u << 20, &w);
            copy.show();
            copy.textBox2->setText("0000 0100");
            copy.textBox3->setText("0000 0200");
            // OK is clicked before the picture, so it shows how the dialog responds to the two
            // values.
            copy.button1OK->click();
            shot(&copy, QString("buff-copy-%1.png").arg(suffix[lang]));
        }
        wusb.languageFlag = 0;

        // The main window and every dialog under a dark palette, both
        // languages.
        devi.chipSize = 8u << 20;
        wusb.chipSize = 8u << 20;
        walk::usePalette(walk::darkPalette());
        for (uint8_t lang : {0, 1}) {
            // Unlike the earlier loops this one goes through the menu handlers, because the main
            // window itself is pictured in each language too.
            if (lang == 1)
                w.chinesToolStripMenuItem_Click();
            else
                w.englishToolStripMenuItem_Click();
            w.postCommand(funcReadId);
            QTest::qWait(1200);
            shot(&w, QString("dark-main-%1.png").arg(suffix[lang]));
            for (const walk::WindowMaker& m : walk::everyDialog()) {
                std::unique_ptr<QWidget> d = m.make(&w);
                // A maker may return null, and that dialog is then left out without counting as a
                // failure.
                if (!d) continue;
                d->show();
                QTest::qWait(50);
                shot(d.get(), QString("dark-%1-%2.png").arg(m.name, suffix[lang]));
                d->close();
            }
        }
        w.englishToolStripMenuItem_Click();
        // The light palette is put back because the merging window is still to be pictured.
        walk::usePalette(walk::lightPalette());
        wusb.languageFlag = 0;
        w.close();
    }
    // The USB side is closed while the transport still exists; only then is the transport removed.
    usb_send::usb_Colse();
    setUsbTransport(nullptr);

    // The file-merging window with two pieces that overlap, both languages.
    {
        QTemporaryDir pieces;
        // Writes a file of the given size filled with 5A and returns its path. The QFile closes on
        // return, so the data is on disk before the path is used; the second language simply
        // overwrites the files.
        auto piece = [&](const char* name, size_t size) {
            QFile f(pieces.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(int(size), '\x5A'));
            return f.fileName();
        };
        const char* suffix[] = {"en", "cn"};
        for (uint8_t lang : {0, 1}) {
            combination merge;
            merge.setLanguage(lang);
            merge.resize(900, 520);
            merge.show();
            merge.addPieces(
                {piece("boot.bin", 0x9000), piece("app.bin", 0x20000), piece("config.bin", 0x1000)});
            // Adding pieces leaves the window busy for a while, so the table is edited only once
            // it is idle. After ten seconds the run is marked as failed but continues.
            if (!QTest::qWaitFor([&] { return !merge.busy(); }, 10000)) status = 1;
            merge.setTotalSize("0040 0000");
            // Puts app.bin at 0x8000. With boot.bin at 0 and 0x9000 bytes long, the two share
            // 0x8000 to 0x8FFF, 4096 bytes.
            merge.pieceTable()->item(1, 2)->setText("0000 8000");
            // The edits can set off work again, hence a second wait before the picture.
            if (!QTest::qWaitFor([&] { return !merge.busy(); }, 10000)) status = 1;
            shot(&merge, QString("combination-overlap-%1.png").arg(suffix[lang]));
        }
        wusb.languageFlag = 0;
    }
    return status;
}
