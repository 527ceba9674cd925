// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/gui/usbInstall.h"
#include "ui/colours.h"

#include "catalogue/user_app_dir.h"
#include "ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Lets the user install or reload the udev rule, check the programmer's access and leaf through
// the set-up pages. showPlan() turns ruleSources into plan_, whose commands the first button runs
// one after another through pkexec, each started only when the one before it succeeded. process_
// is non-null while such a command runs; it blocks a second start and tells done() to let go of
// the command. Results of both the installation and the check end up in textBox1 through
// showResult().
struct SetupPage {
    UiText title;
    UiText body;
};
// The page count 7 is also written out in drawPage()'s footer and in button3_Click()'s wrap-round,
// so adding or removing a page means changing all three.
const SetupPage setupPages[7] = {
    {{"Plug in the programmer", "插入编程器"},
     {"Connect the programmer to a USB port. It shows up as USB 0483:1499 (see 'lsusb').",
      "把编程器接到USB口。它显示为 USB 0483:1499（可用 'lsusb' 查看）。"}},
    {{"Install the USB access rule", "安装USB访问规则"},
     {"Press the first button. When the package installed the rule, udev only reads it again; otherwise "
      "the rule of the installed program (owned by root) is copied to /etc/udev/rules.d/.",
      "按第一个按钮。若软件包已安装规则，udev 只重新读取；否则把已安装程序（属于 root）的规则复制到 "
      "/etc/udev/rules.d/。"}},
    {{"Give the administrator password", "输入管理员密码"},
     {"The system asks for the password (pkexec) once for each step: copy (if needed), reload, apply.",
      "系统为每一步（复制（如需要）、重新加载、应用）询问一次密码（pkexec）。"}},
    {{"udev reads the rule", "udev 读取规则"},
     {"udev reloads its rules and applies them to a programmer that is already plugged in.",
      "udev 重新加载规则，并应用到已插入的编程器。"}},
    {{"Check the access", "检查访问权限"},
     {"Press the second button. It says whether this user may open the programmer's device node.",
      "按第二个按钮。它显示当前用户能否打开编程器的设备文件。"}},
    {{"Still no access?", "仍然没有权限？"},
     {"Unplug and replug the programmer. The rule gives access to the user logged in at this seat, not to "
      "remote "
      "sessions.",
      "拔下并重新插入编程器。规则只给本机登录的用户权限，远程会话没有。"}},
    {{"Ready", "完成"},
     {"The status bar shows 'dev connent!' once the programmer is found. No driver is needed on Linux.",
      "找到编程器后状态栏显示“设备已连接!”。Linux 不需要安装驱动。"}},
};

// Paints one page as a picture in the given language. The index counts from 0 and must stay below
// 7, as it is not checked here: index 0 gives the number 1 in the circle and "1 / 7" at the
// bottom.
QPixmap drawPage(int index, int language)
{
    const SetupPage& p = setupPages[index];
    QPixmap pix(520, 260);
    pix.fill(Qt::white);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0, 90, 170), 2));
    g.drawRoundedRect(QRectF(4, 4, 512, 252), 10, 10);
    // The brush is set only after the frame is drawn; set earlier, it would fill the whole frame
    // with blue.
    g.setBrush(QColor(0, 90, 170));
    g.drawEllipse(QRectF(20, 20, 56, 56));
    QFont f = g.font();
    f.setPointSize(20);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRectF(20, 20, 56, 56), Qt::AlignCenter, QString::number(index + 1));
    f.setPointSize(14);
    g.setFont(f);
    g.setPen(QColor(0, 60, 120));
    g.drawText(QRectF(92, 20, 410, 56), Qt::AlignVCenter | Qt::TextWordWrap, p.title.text(language));
    f.setPointSize(11);
    f.setBold(false);
    g.setFont(f);
    g.setPen(Qt::black);
    // The body has 130 pixels from y = 96, which ends at 226, just where the footer begins. Longer
    // text would run into the footer.
    g.drawText(QRectF(24, 96, 472, 130), Qt::TextWordWrap, p.body.text(language));
    g.setPen(Qt::gray);
    g.drawText(QRectF(24, 226, 472, 24), Qt::AlignRight, QString("%1 / 7").arg(index + 1));
    return pix;
}

const UiText setupOk{"setup usb driver = Ok!", "安装USB驱动 = 成功"};
const UiText setupFail{"setup usb driver = Fail!", "安装USB驱动 = 失败"};

} // namespace

usbInstall::usbInstall(QWidget* parent) : QDialog(parent)
{
    setObjectName("usbInstall");
    setWindowTitle(L({"Installing a USB Drive", "USB驱动安装"}));
    auto* lay = new QVBoxLayout(this);
    button1 = new QPushButton(
        L({"Install USB access rule for Linux (udev)", "安装Linux的USB访问规则 (udev)"}), this);
    button1->setObjectName("button1");
    button2 = new QPushButton(L({"Check USB access of the programmer", "检查编程器的USB访问权限"}), this);
    button2->setObjectName("button2");
    button3 = new QPushButton(L({"Linux Set-up Steps (7 pages)", "Linux 7图设置流程"}), this);
    button3->setObjectName("button3");
    textBox1 = new QLineEdit(this);
    textBox1->setObjectName("textBox1");
    textBox1->setReadOnly(true);
    textBox1->setAccessibleName(L({"Result", "结果"}));
    pictureBox1 = new QLabel(this);
    pictureBox1->setObjectName("pictureBox1");
    labelRule = new QLabel(this);
    labelRule->setObjectName("labelRule");
    labelRule->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1);
    buttons->addWidget(button2);
    lay->addLayout(buttons);
    lay->addWidget(labelRule);
    lay->addWidget(textBox1);
    lay->addWidget(button3);
    lay->addWidget(pictureBox1);

    connect(button1, &QPushButton::clicked, this, [this] { button1_Click(); });
    connect(button2, &QPushButton::clicked, this, [this] { button2_Click(); });
    connect(button3, &QPushButton::clicked, this, [this] { button3_Click(); });
    // showPlan() works from ruleSources, so the data directory must be set before it is called.
    ruleSources.installedDataDir = installedDataDir();
    showPlan();
    showPage();
}

// Works out plan_ again and words the button and label to match it. runCommand() reads plan_
// afresh at each step, so calling this while a command runs would change the steps still to come.
void usbInstall::showPlan()
{
    plan_ = usbRulePlan(ruleSources);
    QString text;
    switch (plan_.source) {
    case UsbRuleSource::packaged:
        button1->setText(
            L({"Reload the installed USB access rule (udev)", "重新加载已安装的USB访问规则 (udev)"}));
        text = L({"The package installed the rule ", "软件包已安装规则 "}) +
               QString::fromStdString(plan_.packagedRule) +
               L({": udev only reads its rules again and applies them.", "：udev 只重新读取并应用规则。"});
        // A copy at the target path takes the place of the packaged rule, so reloading alone would
        // not bring the packaged one into use; the user is told which file to remove.
        if (plan_.targetShadows)
            text += " " + QString::fromStdString(ruleSources.target) +
                    L({" overrides it: remove that copy to use the packaged rule.",
                       " 覆盖了它：删除该副本即可使用软件包的规则。"});
        break;
    case UsbRuleSource::installedTree:
        button1->setText(L({"Install USB access rule for Linux (udev)", "安装Linux的USB访问规则 (udev)"}));
        text = L({"Installs ", "安装 "}) + QString::fromStdString(plan_.sourceFile) + L({" to ", " 到 "}) +
               QString::fromStdString(ruleSources.target) + ".";
        break;
    case UsbRuleSource::builtIn:
        button1->setText(L({"Install USB access rule for Linux (udev)", "安装Linux的USB访问规则 (udev)"}));
        text = L({"Installs the program's own copy of the rule to ", "把程序自带的规则安装到 "}) +
               QString::fromStdString(ruleSources.target) + ".";
        // Says why each other source was turned down, so the user can see how the choice fell on
        // the built-in copy.
        for (const Bilingual& r : plan_.refused)
            text += " " + L({"Not used: ", "未使用："}) + textOf(r) + ".";
        break;
    }
    labelRule->setText(text);
}

void usbInstall::showPage()
{
    const SetupPage& p = setupPages[page_];
    pictureBox1->setPixmap(drawPage(page_, uiLanguage()));
    // The page's words exist only as pixels in the picture, so a screen reader gets them from the
    // accessible name and description.
    pictureBox1->setAccessibleName(L(p.title));
    pictureBox1->setAccessibleDescription(L(p.body));
}

void usbInstall::button3_Click()
{
    // After the last page, (6 + 1) % 7 = 0 leads back to the first.
    page_ = (page_ + 1) % 7;
    showPage();
}

// An empty detail gives the standard Ok or Fail line; otherwise the detail replaces it entirely.
void usbInstall::showResult(bool ok, const QString& detail)
{
    colourText(textBox1, ok ? TextMeaning::Success : TextMeaning::Failure);
    textBox1->setText(detail.isEmpty() ? L(ok ? setupOk : setupFail) : detail);
    // Setting the text leaves the cursor at its end, which would scroll a long message so that its
    // beginning is hidden.
    textBox1->setCursorPosition(0);
}

void usbInstall::button1_Click()
{
    if (process_) return;
    // Without pkexec no step could run, so this is reported by name before the button is disabled
    // or the plan touched.
    if (QStandardPaths::findExecutable("pkexec").isEmpty()) {
        showResult(false, L(setupFail) + "  " + L({"(pkexec is not installed)", "（未安装 pkexec）"}));
        return;
    }
    // Stays disabled for the whole chain; runCommand() enables it again after the last step or at
    // the first failure.
    button1->setEnabled(false);
    textBox1->clear();
    showPlan(); // as things are now, not when the dialog opened
    runCommand(0);
}

// Runs the command at index and calls itself with the next index from the finished handler, so the
// window stays responsive meanwhile. With three commands it runs 0, 1 and 2, and the call with 3
// reports success. An empty plan therefore reports success at once.
void usbInstall::runCommand(size_t index)
{
    const auto& commands = plan_.commands;
    if (index >= commands.size()) {
        button1->setEnabled(true);
        showResult(true);
        return;
    }
    // pkexec takes the program to run as its first argument, followed by that program's own
    // arguments.
    QStringList args{QString::fromStdString(commands[index].program)};
    for (const std::string& a : commands[index].args)
        args << QString::fromStdString(a);
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process_, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        // The process is still emitting its signal here, so it is deleted later and not at once.
        // process_ is cleared before the next runCommand() stores a new process in it.
        process_->deleteLater();
        process_ = nullptr;
        // A refused password also arrives here, since pkexec then ends with a non-zero code. The
        // remaining commands are skipped.
        if (status != QProcess::NormalExit || code != 0) {
            button1->setEnabled(true);
            showResult(false);
            return;
        }
        runCommand(index + 1);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here, because finished does not follow it. A crash also
        // raises finished, and handling it in both places would clean up twice.
        if (e != QProcess::FailedToStart) return;
        process_->deleteLater();
        process_ = nullptr;
        button1->setEnabled(true);
        showResult(false);
    });
    process_->start("pkexec", args);
    // Input goes to the command's standard input. Closing the channel after it gives the command
    // its end of file; without that, one that reads to the end would wait for ever.
    if (!commands[index].input.empty()) {
        process_->write(commands[index].input.data(), qint64(commands[index].input.size()));
        process_->closeWriteChannel();
    }
}

void usbInstall::button2_Click()
{
    UsbAccess a = usbAccessCheck(sysfsDevices.toStdString(), devRoot.toStdString());
    const QString node = QString::fromStdString(a.node);
    // A missing device is tested first, since node and accessible mean something only when a
    // programmer was found.
    if (!a.found)
        showResult(false, L({"No programmer (USB 0483:1499) found: plug it in and check again",
                             "没有找到编程器 (USB 0483:1499)：请插入后再检查"}));
    else if (a.accessible)
        showResult(true, L({"USB access = Ok: ", "USB访问 = 成功: "}) + node);
    else
        showResult(false, L({"No access to ", "无权访问 "}) + node +
                              L({": install the USB access rule, then replug the programmer",
                                 "：请安装USB访问规则，然后重新插入编程器"}));
}

void usbInstall::done(int r)
{
    // A running pkexec is left to finish; its result is no longer shown.
    if (process_) {
        // The handlers capture this dialog, so they are cut off first; with them goes the chain,
        // and later commands of the plan do not start. Without a parent the process is not
        // destroyed along with the dialog, and it deletes itself when it ends.
        process_->disconnect(this);
        process_->setParent(nullptr);
        connect(process_, &QProcess::finished, process_, &QObject::deleteLater);
        process_ = nullptr;
    }
    QDialog::done(r);
}
