// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/gui/updata.h"

#include "engine/web_update.h"
#include "ui/msgbox.h"
#include "ui/texts.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds the update dialog and ties it to a WebUpdateRun it owns. The search button starts the
// run, whose signals then drive the rest: text lines go to the list, an offered version raises a
// question, and the answer either fetches the installer or cancels the run. Only a verified
// outcome reaches the desktop's installer, and the dialog is accepted only when that opening
// succeeded. Versions are whole numbers in hundredths, so 205 is shown as "2.05" and 1230 as
// "12.30".
QString versionText(uint32_t v)
{
    return QString("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QChar('0'));
}
} // namespace

updata::updata(const WebUpdateConfig& config, QWidget* parent)
    : QDialog(parent), cfg_(config), run_(new WebUpdateRun(config, this))
{
    setObjectName("updata");
    setWindowTitle(L({"Web updata download", "网上更新下载"}));
    // showMsgbox2 gets only the parent, so the question goes through the shared msgstr, which must
    // be filled before the call. Only the answer 1 counts as yes.
    confirmUpdate = [this] {
        msgstr.title = "Updata Check";
        msgstr.line1 = "web have new versions ?";
        msgstr.line2 = "you need updata ?";
        return showMsgbox2(this) == 1;
    };
    openExternal = [](const QUrl& u) { return QDesktopServices::openUrl(u); };

    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    labelNet = new QLabel(L({"Network connected :", "网络连接 :"}), this);
    textNet = new QLabel(QUrl(cfg_.site).host(), this);
    textNet->setObjectName("textNet");
    labelVersions = new QLabel(L({"Versions:", "版本:"}), this);
    textVersions = new QLabel(versionText(cfg_.programVersion), this);
    textVersions->setObjectName("textVersions");
    grid->addWidget(labelNet, 0, 0);
    grid->addWidget(textNet, 0, 1);
    grid->addWidget(labelVersions, 1, 0);
    grid->addWidget(textVersions, 1, 1);
    lay->addLayout(grid);
    listBox1 = new QListWidget(this);
    listBox1->setObjectName("listBox1");
    listBox1->setAccessibleName(L({"Update check lines", "更新检查信息"}));
    listBox1->setMinimumSize(460, 220);
    lay->addWidget(listBox1);
    linkLabel1 = new QLabel(this);
    linkLabel1->setObjectName("linkLabel1");
    linkLabel1->setText(
        "<a href=\"#\">" +
        L({"Manually Search for the New version to download and install", "手动找查找新版本,下载安装即可"})
            .toHtmlEscaped() +
        "</a>");
    linkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    linkLabel1->setAccessibleName(
        L({"Manually Search for the New version to download and install", "手动找查找新版本,下载安装即可"}));
    lay->addWidget(linkLabel1);
    auto* buttons = new QHBoxLayout;
    button1OK = new QPushButton(L({"Search", "搜索"}), this);
    button1OK->setObjectName("button1OK");
    button1OK->setDefault(true);
    button2Cancel = new QPushButton(L({"Cancel", "取消"}), this);
    button2Cancel->setObjectName("button2Cancel");
    buttons->addStretch();
    buttons->addWidget(button1OK);
    buttons->addWidget(button2Cancel);
    lay->addLayout(buttons);

    connect(button1OK, &QPushButton::clicked, this, [this] { button1OK_Click(); });
    // reject() only closes the dialog and does not stop the run, so the run is cancelled first.
    connect(button2Cancel, &QPushButton::clicked, this, [this] {
        run_->cancel();
        reject();
    });
    connect(linkLabel1, &QLabel::linkActivated, this, [this] {
        if (cfg_.site.startsWith("https://")) openExternal(QUrl(cfg_.site + webCompanyPath));
    });
    connect(run_, &WebUpdateRun::line, this, [this](const Bilingual& l) { addLine(textOf(l)); });
    // The run goes on only through one of these two calls. From 2.05 to 2.10 the label reads "2.05
    // ->  2.10".
    connect(run_, &WebUpdateRun::offered, this, [this](uint32_t v) {
        textVersions->setText(versionText(cfg_.programVersion) + "  ->  " + versionText(v));
        if (confirmUpdate())
            run_->fetchInstaller();
        else
            run_->cancel();
    });
    connect(run_, &WebUpdateRun::progress, this, [this](uint32_t percent) {
        textVersions->setText(versionText(cfg_.programVersion) + "  ->  " +
                              versionText(run_->offeredVersion()) + QString("  (%1%)").arg(percent));
    });
    connect(run_, &WebUpdateRun::finished, this, [this](WebUpdateRun::Outcome o) { finished(o); });
}

void updata::addLine(const QString& text)
{
    listBox1->addItem(text);
    listBox1->scrollToBottom();
}

void updata::button1OK_Click()
{
    // Leaves before the list is cleared, so a second call during a run keeps the lines already
    // shown.
    if (run_->running()) return;
    listBox1->clear();
    button1OK->setEnabled(false);
    run_->start();
}

// Each outcome gives the button back for another search. Outcomes other than noUpdate and verified
// add no line here.
void updata::finished(WebUpdateRun::Outcome o)
{
    button1OK->setEnabled(true);
    if (o == WebUpdateRun::Outcome::noUpdate) addLine(L({"no newer version", "没有新版本"}));
    if (o != WebUpdateRun::Outcome::verified) return;
    // The desktop's handler for the package (a software installer) takes it
    // from here; the main window closes so that the program can be replaced.
    if (!openExternal(QUrl::fromLocalFile(run_->installerPath()))) {
        addLine(L({"the desktop cannot open the installer", "桌面无法打开安装文件"}) + ": " +
                run_->installerPath());
        return;
    }
    // Set only once the desktop took the installer. If it did not, the dialog stays open with the
    // path in the list, so the user can open the file by hand.
    webUpdataSta = 1;
    accept();
}
