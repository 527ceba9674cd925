// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: what it refuses while an operation runs, closing during an
// operation, and data files dropped onto the window.
#include "app/main.h"

#include "common/wusb.h"
#include "engine/front_end.h"
#include "engine/usb_send.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace app {

namespace {
const UiText closeTitle{"Operation running", "操作进行中"};
const UiText closeQuestion{"An operation is still running. Stop it and close the window?",
                           "操作仍在进行。停止操作并关闭窗口吗？"};
const UiText stoppingLine{"Stopping the operation, the window closes when it has ended ..",
                          "正在停止操作，操作结束后关闭窗口 .."};
const UiText keyTitle{"Change the chip", "改写芯片"};
const UiText keyErase{"Erase the whole chip now?", "现在擦除整个芯片吗？"};
const UiText keyProgram{"Program the chip with the buffer now?", "现在把缓冲区编程到芯片吗？"};
const UiText keyAuto{"Run the automatic sequence on the chip now?", "现在对芯片执行自动烧录吗？"};

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The one local file of a drag, or an empty string.
QString droppedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl& url = mime->urls().front();
    if (!url.isLocalFile()) return {};
    QFileInfo fi(url.toLocalFile());
    return fi.isFile() ? fi.absoluteFilePath() : QString();
}
} // namespace

bool main::operationRunning() const
{
    return !usb_send_idle() || linkJob_.running();
}

bool main::busyRefused()
{
    if (!operationRunning()) return false;
    FrontEndLine line = front_end_busy_line();
    richTextBox1->rich_msg_state(qs(line.text(wusb.languageFlag)), line.state);
    return true;
}

void main::disableWhileBusy(QWidget* w)
{
    busyDisabled_.push_back(w);
    if (busyShown_) w->setEnabled(false);
}

void main::showBusyState()
{
    bool busy = operationRunning();
    if (busy == busyShown_) return;
    busyShown_ = busy;
    for (const QPointer<QWidget>& w : busyDisabled_)
        if (w) w->setEnabled(!busy);
    // The stopped operation has ended and released the chip: close now.
    if (!busy && stoppingToClose_) QTimer::singleShot(0, this, &QWidget::close);
}

bool main::askToStopForClose()
{
    QMessageBox box(QMessageBox::Question, L(closeTitle), L(closeQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("closeQuestion");
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void main::closeEvent(QCloseEvent* e)
{
    // The worker must not be cut off in the middle of a command: it is asked
    // to stop, and the window closes once the command has ended.
    if (!closed_ && operationRunning()) {
        e->ignore();
        if (stoppingToClose_) return;
        if (!askToStopForClose()) return;
        // The question took its time: the command may have ended meanwhile.
        stoppingToClose_ = true;
        richTextBox1->rich_msg_ye(L(stoppingLine));
        usb_send::usb_stop();
        if (!operationRunning()) QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    main_FormClosed();
    QMainWindow::closeEvent(e);
    emit windowClosed();
}

bool main::confirmChipChangeByKey(QAction* a)
{
    // Refused anyway (not connected, busy): the command's own line says so.
    if (UsbConnectStatus.load() != 1 || operationRunning() || !a->isEnabled()) return true;
    const UiText& question = a == eraseToolStripMenuItem     ? keyErase
                             : a == programToolStripMenuItem ? keyProgram
                                                             : keyAuto;
    QMessageBox box(QMessageBox::Question, L(keyTitle), L(question), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    box.setObjectName("keyQuestion");
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

// A file dropped here is only read: the drop is a copy, whatever the source
// proposed, so no source takes it as a move and deletes the original.
void main::dragEnterEvent(QDragEnterEvent* e)
{
    if (droppedFile(e->mimeData()).isEmpty() || !(e->possibleActions() & Qt::CopyAction)) return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void main::dropEvent(QDropEvent* e)
{
    QString path = droppedFile(e->mimeData());
    if (path.isEmpty() || !(e->possibleActions() & Qt::CopyAction)) return;
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // As the Load command with the "All files" filter: the extension, or the
    // contents, choose the reader.
    if (busyRefused()) return;
    loadFilePath(path, 3);
}

} // namespace app
