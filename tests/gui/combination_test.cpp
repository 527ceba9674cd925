// SPDX-License-Identifier: GPL-3.0-or-later
// The file-merging window on the offscreen platform: overlaps marked and
// saving refused while they remain, the result's size and checksum, both
// languages, the cut page and the project file.
#include "gui_fixture.h"

#include "combination/gui/combination.h"

#include "common/wusb.h"

#include <QApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using guitest::testApp;

// Drives the window through its public setters and accessors, then checks the table cells, the
// status texts and the bytes of the saved files. The tests write small input files into a
// temporary folder, change pieces, cells or settings, and call settle() before they read a result,
// because a worker computes it after the change. Expected numbers follow from the file contents,
// such as 'A' = 0x41 for the checksums. The fixture makes a new window and folder for each test,
// but the language flag in wusb is global and has to be set again.
class CombinationWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir_.isValid());
        // Set before the window is constructed, so that the English texts hold whatever language
        // an earlier test left in the global.
        wusb.languageFlag = 0;
        window_ = std::make_unique<combination>();
        window_->show();
    }
    void TearDown() override { window_.reset(); }
    QString file(const QString& name, const std::string& content)
    {
        QString p = dir_.filePath(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the window gets its path. Binary mode keeps the bytes as given.
        std::ofstream(p.toStdString(), std::ios::binary) << content;
        return p;
    }
    std::string read(const QString& p)
    {
        // A file that cannot be opened reads as an empty string, so a missing output shows up as a
        // failed comparison.
        std::ifstream f(p.toStdString(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Lets the worker finish what the last change started.
    void settle()
    {
        // Waiting runs the event loop, which the window needs to take in the worker's result. A
        // timeout after 10 s ends only this helper; the test itself goes on with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window_->busy(); }, 10000));
        QCoreApplication::processEvents();
    }
    void setCell(int row, int column, const QString& text)
    {
        // Setting the item's text raises the table's change signal as typing would. The row must
        // already exist, since item() returns null otherwise.
        window_->pieceTable()->item(row, column)->setText(text);
        settle();
    }
    QColor rowColour(int row) { return window_->pieceTable()->item(row, 0)->background().color(); }

    // Declared before the window, so the folder is removed only after the window is gone.
    QTemporaryDir dir_;
    std::unique_ptr<combination> window_;
};

TEST_F(CombinationWindow, OverlapIsMarkedRedAndSavingWaitsUntilItIsGone)
{
    QString a = file("boot.bin", std::string(0x100, 'A')), b = file("app.bin", std::string(0x100, 'B'));
    window_->addPiece(a);
    settle();
    window_->addPiece(b);
    settle();
    // A new piece goes behind the last one, on a 4 KiB boundary.
    EXPECT_EQ(window_->pieceTable()->item(1, 2)->text(), "0000 1000");
    // Piece 2 now covers 0x80 to 0x17F and piece 1 covers 0x00 to 0xFF, which leaves 0x80 to 0xFF
    // shared.
    setCell(1, 2, "80");
    EXPECT_EQ(window_->problemText(), "Pieces 1 (boot.bin) and 2 (app.bin) overlap at 0000 0080 - 0000 00FF");
    EXPECT_EQ(rowColour(0), QColor(255, 215, 215));
    EXPECT_EQ(rowColour(1), QColor(255, 215, 215));
    EXPECT_FALSE(window_->saveResultButton()->isEnabled());
    EXPECT_EQ(window_->summaryText(), "No result while problems remain");

    QString out = dir_.filePath("out.bin");
    // Called directly although the button is disabled, so the refusal has to come from the save
    // itself.
    window_->saveResultTo(out, 1);
    settle();
    EXPECT_TRUE(window_->statusText().startsWith("Not saved: Pieces 1 (boot.bin) and 2 (app.bin) overlap"))
        << window_->statusText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));

    // Piece 1 ends at 0xFF, so 0x100 is the lowest offset without an overlap; touching pieces are
    // accepted.
    setCell(1, 2, "0000 0100");
    // A fill of 00 adds nothing to the checksum. The 0x200 padding bytes up to the total of 0x400
    // would otherwise count too.
    window_->setFill("00");
    window_->setTotalSize("0000 0400");
    settle();
    EXPECT_TRUE(window_->problemText().isEmpty()) << window_->problemText().toStdString();
    EXPECT_NE(rowColour(0), QColor(255, 215, 215));
    EXPECT_EQ(window_->pieceTable()->item(1, 4)->text(), "0000 0100 - 0000 01FF");
    // 256 x 'A' + 256 x 'B' = 0x8300.
    EXPECT_EQ(window_->summaryText(), "Result size: 0000 0400   Checksum: 0000 8300H");
    ASSERT_TRUE(window_->saveResultButton()->isEnabled());
    // The second argument selects the format: 1 gives the plain bytes, 2 Intel HEX.
    window_->saveResultTo(dir_.filePath("out"), 2); // Intel HEX, the extension added
    settle();
    EXPECT_TRUE(window_->statusText().startsWith("Saved " + dir_.filePath("out.hex")))
        << window_->statusText().toStdString();
    // The extended address record for upper half 0000: 02 + 04 = 06, and its two's complement is
    // FA. With CR and LF that makes 17 characters.
    EXPECT_EQ(read(dir_.filePath("out.hex")).substr(0, 17), ":020000040000FA\r\n");
    window_->saveResultTo(dir_.filePath("no/such/folder/out.bin"), 1);
    settle();
    EXPECT_TRUE(window_->statusText().startsWith("Not saved: The file cannot be written"))
        << window_->statusText().toStdString();
    window_->saveResultTo(out, 1);
    settle();
    EXPECT_EQ(read(out), std::string(0x100, 'A') + std::string(0x100, 'B') + std::string(0x200, '\0'));
}

TEST_F(CombinationWindow, BadCellsAndSettingsAreNamedAndNothingIsBuilt)
{
    window_->addPiece(file("a.bin", "AAAA"));
    settle();
    // Three faults are set up together to show that all are listed, the fill byte first. "1G"
    // begins with a valid digit and is still refused, and "1FF" is hexadecimal but does not fit a
    // byte.
    setCell(0, 2, "zz");
    setCell(0, 3, "1G");
    window_->setFill("1FF");
    settle();
    EXPECT_EQ(window_->problemText(), "The fill byte must be one hexadecimal byte (00 to FF)\n"
                                      "Piece 1: the offset is not a hexadecimal number\n"
                                      "Piece 1: the length used is not a hexadecimal number");
    EXPECT_EQ(rowColour(0), QColor(255, 215, 215));
    EXPECT_FALSE(window_->saveResultButton()->isEnabled());
    // A length past the file's data, after the cells are mended.
    window_->setFill("FF");
    setCell(0, 2, "0");
    // The file holds four bytes, so five is the smallest length that fails.
    setCell(0, 3, "5");
    EXPECT_EQ(window_->problemText(),
              "Piece 1 (a.bin): the length used is larger than the file's data (0000 0004 bytes)");
}

TEST_F(CombinationWindow, FollowsTheLanguageItIsGiven)
{
    window_->addPiece(file("a.bin", "AAAA"));
    window_->addPiece(file("b.bin", "BBBB"));
    settle();
    // Four-byte pieces at 0 and 2 share the bytes 2 and 3.
    setCell(1, 2, "2");
    // No settle() follows: the title, headers and problem text must change within the call.
    window_->setLanguage(1);
    EXPECT_EQ(window_->windowTitle(), "文件合并");
    EXPECT_EQ(window_->pieceTable()->horizontalHeaderItem(0)->text(), "文件");
    EXPECT_EQ(window_->problemText(), "片段 1 (a.bin) 与片段 2 (b.bin) 重叠: 0000 0002 - 0000 0003");
    // Moving the piece to 4 removes the overlap: 4 x 0x41 + 4 x 0x42 = 0x20C over eight bytes.
    setCell(1, 2, "4");
    EXPECT_EQ(window_->summaryText(), "结果大小: 0000 0008   校验和: 0000 020CH");
    window_->setLanguage(0);
    EXPECT_EQ(window_->summaryText(), "Result size: 0000 0008   Checksum: 0000 020CH");
}

TEST_F(CombinationWindow, CutPageShowsTheDataAndSavesTheRange)
{
    std::string data;
    for (int i = 0; i < 0x100; ++i)
        data += char(i);
    window_->setCutInput(file("dump.bin", data));
    // With false the second text acts as a length: 0xF0 + 0x11 = 0x101, one byte more than the
    // file has.
    window_->setCutRange("0000 00F0", "11", false);
    settle();
    EXPECT_FALSE(window_->saveCutButton()->isEnabled());
    EXPECT_NE(window_->cutSummaryText().indexOf("The range runs past the end of the file's data (0000 0100)"),
              -1)
        << window_->cutSummaryText().toStdString();
    // With true it acts as an end that is not itself included: 0x100 - 0xF0 = 0x10 bytes, the last
    // ones of the file.
    window_->setCutRange("F0", "100", true);
    settle();
    EXPECT_TRUE(
        window_->cutSummaryText().startsWith("File data: 0000 0000 - 0000 00FF   Part size: 0000 0010"))
        << window_->cutSummaryText().toStdString();
    ASSERT_TRUE(window_->saveCutButton()->isEnabled());
    window_->saveCutTo(dir_.filePath("tail.bin"), 1);
    settle();
    EXPECT_EQ(read(dir_.filePath("tail.bin")), data.substr(0xF0));
}

TEST_F(CombinationWindow, ProjectFileKeepsTheLayout)
{
    window_->addPiece(file("a.bin", "AAAA"));
    window_->addPiece(file("b.bin", "BBBB"));
    settle();
    setCell(1, 3, "2");
    window_->setTotalSize("2000");
    settle();
    // Given without an extension; saving appends ".combination", which the later open has to spell
    // out.
    QString project = dir_.filePath("layout");
    ASSERT_TRUE(window_->saveProjectFile(project));
    EXPECT_TRUE(window_->statusText().endsWith("layout.combination"));
    // A new window has no pieces of its own, so whatever it shows after opening came from the
    // project file.
    window_.reset();
    window_ = std::make_unique<combination>();
    ASSERT_TRUE(window_->openProjectFile(project + ".combination"));
    settle();
    ASSERT_EQ(window_->pieceTable()->rowCount(), 2);
    EXPECT_EQ(window_->pieceTable()->item(1, 2)->text(), "0000 1000");
    EXPECT_EQ(window_->pieceTable()->item(1, 3)->text(), "0000 0002");
    // 24 characters reach just past the size and leave the checksum out. The size is the stored
    // total, as piece 2 ends at 0x1001.
    EXPECT_EQ(window_->summaryText().left(24), "Result size: 0000 2000  ");

    EXPECT_FALSE(window_->openProjectFile(file("bad.combination", "not a project\n")));
    EXPECT_TRUE(window_->statusText().endsWith("line 1: not a torva32-combination project file"));
    EXPECT_EQ(window_->pieceTable()->rowCount(), 2) << "a refused project keeps the layout";
}

TEST_F(CombinationWindow, DroppedFilesBecomePiecesOrTheCutInput)
{
    QString a = file("a.bin", "AAAA"), b = file("b.bin", "BBBB");
    auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        // A web address is mixed into every drop. It must neither block the drop nor become a
        // piece, which the row count of 2 confirms.
        urls << QUrl("https://example.com/not-a-file.bin");
        data.setUrls(urls);
        // The enter event goes first, as in a real drag. sendEvent() handles each event before it
        // returns, so the local QMimeData lives long enough.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &dropped);
        settle();
    };
    drop({a, b});
    ASSERT_EQ(window_->pieceTable()->rowCount(), 2);
    EXPECT_EQ(window_->pieceTable()->item(1, 2)->text(), "0000 1000");
    // The page in front decides where a drop goes: on page 1 the file becomes the cut input and
    // the piece table stays as it was.
    window_->pages()->setCurrentIndex(1);
    drop({b});
    EXPECT_TRUE(window_->cutSummaryText().startsWith("File data: 0000 0000 - 0000 0003"))
        << window_->cutSummaryText().toStdString();
    EXPECT_EQ(window_->pieceTable()->rowCount(), 2);
}

} // namespace
