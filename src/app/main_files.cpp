// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: data file loading and saving, buffer checksums, the recent
// file drop-down and the file-merging tool.
#include "app/main.h"

#include "buffer/buffer_sums.h"
#include "buffer/file_commands.h"
#include "buffer/gui/buff_edit.h"
#include "buffer/recent_files.h"
#include "buffer/user_buff.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/usb_send.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>

namespace app {

namespace {
const QString fileFilters = "Bin files (*.bin);;Intel Hex files (*.hex);;All files (*.*)";
const UiText mergeMissing{"File merging tool not found: ", "找不到文件合并工具: "};
const UiText mergeFailed{"File merging tool could not be started: ", "无法启动文件合并工具: "};

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

int filterIndexOf(const QFileDialog& dlg)
{
    int i = dlg.nameFilters().indexOf(dlg.selectedNameFilter());
    return i < 0 ? 3 : i + 1;
}
} // namespace

void main::showInfoLines(const InfoLines& lines)
{
    int lang = uiLanguage();
    for (const InfoLine& l : lines) {
        QString text = qs(l.text(uint8_t(lang)));
        switch (l.colour) {
        case InfoColour::Green:
            richTextBox1->rich_msg_ok(text);
            break;
        case InfoColour::Red:
            richTextBox1->rich_msg_ng(text);
            break;
        case InfoColour::YellowGreen:
            richTextBox1->rich_msg_ye(text);
            break;
        case InfoColour::Blue:
            richTextBox1->rich_msg_bl(text);
            break;
        }
    }
}

RecentFiles& main::recent()
{
    if (!recentFiles_) recentFiles_ = std::make_unique<RecentFiles>();
    return *recentFiles_;
}

void main::OpenfileBinHex()
{
    // Refused before the chooser opens: nothing could be loaded anyway.
    if (busyRefused()) return;
    QFileDialog dlg(this, "open ");
    dlg.setNameFilters(fileFilters.split(";;"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    loadFilePath(dlg.selectedFiles().front(), filterIndexOf(dlg));
}

void main::applyLoad(const FileLoadOutcome& o)
{
    // A recent entry whose file is gone is not read at all, but still has
    // its warning box to show.
    if (!o.attempted && o.box.empty()) return;
    showInfoLines(o.lines);
    if (o.dataFileText) textDatafile->setText(qs(*o.dataFileText));
    if (o.fileSumText) textFileSum->setText(qs(*o.fileSumText));
    if (o.bufferSumText) textBuffSum->setText(qs(*o.bufferSumText));
    if (!o.box.empty()) {
        int lang = uiLanguage();
        QMessageBox box(this);
        box.setObjectName("loadFileBox");
        box.setIcon(o.box.icon == 3   ? QMessageBox::Information
                    : o.box.icon == 2 ? QMessageBox::Question
                                      : QMessageBox::Warning);
        box.setWindowTitle(qs(o.box.caption.text(lang)));
        box.setText(qs(o.box.message.text(lang)));
        box.exec();
    }
}

void main::loadFilePath(const QString& path, int filterIndex)
{
    // The buffer belongs to the worker while a command runs.
    if (busyRefused()) return;
    applyLoad(loadFileFromDialog(path.toStdString(), filterIndex, recent()));
}

void main::OnRecentFileClick(const QString& path)
{
    if (busyRefused()) return;
    applyLoad(loadFileFromRecent(path.toStdString(), recent()));
}

void main::SavefileBinHex()
{
    // A chip read fills the buffer as it goes: a file saved now would be
    // part old, part new.
    if (busyRefused()) return;
    QFileDialog dlg(this, "Save");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(fileFilters.split(";;"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    saveFilePath(dlg.selectedFiles().front(), filterIndexOf(dlg));
}

void main::saveFilePath(const QString& path, int filterIndex)
{
    FileSaveOutcome o = saveFileFromDialog(path.toStdString(), filterIndex);
    if (!o.attempted) return;
    showInfoLines(o.lines);
}

void main::userDataCheckSum()
{
    textBuffSum->setText(qs(::userDataCheckSum()));
}

void main::dataBufferToolStripMenuItem_Click()
{
    // While a command runs the editor shows the buffer read only, and the
    // settings record the sums go to belongs to the worker.
    buff_edit dlg(this);
    dlg.exec();
    if (usb_send_idle()) userDataCheckSum();
}

void main::UpdateRecentMenu()
{
    RecentFiles& r = recent();
    r.EnsureConfigInitialized();
    recentMenu->clear();
    for (const RecentMenuEntry& e : r.UpdateRecentMenu()) {
        QAction* a = recentMenu->addAction(qs(e.caption));
        a->setEnabled(e.enabled);
        QString path = qs(e.path);
        connect(a, &QAction::triggered, this, [this, path] { OnRecentFileClick(path); });
    }
}

void main::fileMergingToolStripMenuItem_Click()
{
    // Next to the program's own executable; started without a shell.
    QString tool = QString::fromStdString(fileMergingToolPath());
    QFileInfo fi(tool);
    if (!fi.exists() || !fi.isExecutable()) {
        richTextBox1->rich_msg_ng(L(mergeMissing) + tool);
        return;
    }
    // No arguments; the tool takes this window's language, which may be newer
    // than the one in the catalogue file.
    QProcess process;
    process.setProgram(tool);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TORVA32_LANGUAGE", QString::number(uiLanguage()));
    process.setProcessEnvironment(env);
    if (!process.startDetached()) richTextBox1->rich_msg_ng(L(mergeFailed) + tool);
}

} // namespace app
