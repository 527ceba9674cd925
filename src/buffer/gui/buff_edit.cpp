// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/buff_edit.h"
#include "ui/colours.h"

#include "buffer/buff_edit_tools.h"
#include "buffer/gui/buff_copy.h"
#include "buffer/gui/buff_dialog_parts.h"
#include "buffer/gui/buff_fill.h"
#include "buffer/gui/buff_goto.h"
#include "buffer/gui/hex_page_view.h"
#include "common/gbk.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace buffedit;

namespace {
// Shows one page of the buffer as address, hex and ASCII views and turns keys, clicks, scrolling
// and tool buttons into calls on model_, which holds the cursor, page and area. Handlers change
// the model first, then DispBuff fetches the page text and redraws, ending in showCursor. Dragging
// the scroll bar delays that redraw through timerRedraw. timerBusy polls the USB state, and
// followMailbox switches editing off while a transfer uses the buffer. LoadBufTrue marks text
// being set by the program, so the typing handlers ignore it.
const QColor highlight(154, 205, 50); // yellow-green

// Latin-1 turns each byte into exactly one character, so columns counted by the model match
// positions in the view. The explicit length keeps a zero byte from ending the text.
QString latin(const std::string& s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QTextEdit::ExtraSelection mark(QPlainTextEdit* view, int from, int length)
{
    QTextEdit::ExtraSelection s;
    s.cursor = QTextCursor(view->document());
    s.cursor.setPosition(from);
    s.cursor.setPosition(from + length, QTextCursor::KeepAnchor);
    s.format.setBackground(highlight);
    // The theme's text colour, darkened where the light highlight needs it.
    s.format.setForeground(readableOn(view->palette().color(QPalette::Text), highlight));
    return s;
}

// Puts the caret on [from, from + length) of the view, selected.
void selectRange(QPlainTextEdit* view, int from, int length)
{
    QTextCursor c(view->document());
    c.setPosition(from);
    c.setPosition(from + length, QTextCursor::KeepAnchor);
    view->setTextCursor(c);
}
} // namespace

buff_edit::buff_edit(QWidget* parent) : QDialog(parent)
{
    setObjectName("buff_edit");
    setWindowTitle(L({"Data Buffer", "数据缓冲区"}));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* lay = new QVBoxLayout(this);

    // Tool bar. Search, Logic and Swap are not available.
    auto* tools = new QHBoxLayout;
    auto tool = [&](QToolButton*& b, const char* name, UiText text, bool enabled) {
        b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(L(text));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setEnabled(enabled);
        tools->addWidget(b);
    };
    tool(toolbGotoAddr, "toolbGotoAddr", {"GotoAddr", "定位"}, true);
    tool(toolbSearch, "toolbSearch", {"Search", "查找"}, false);
    tool(toolbCopy, "toolbCopy", {"Copy", "复制"}, true);
    tool(toolbFill, "toolbFill", {"Fill", "填充"}, true);
    tool(toolbLogic, "toolbLogic", {"Logic", "逻辑"}, false);
    tool(toolbSwap, "toolbSwap", {"Swap", "交换"}, false);
    tools->addStretch();
    lay->addLayout(tools);
    connect(toolbGotoAddr, &QToolButton::clicked, this, &buff_edit::toolbGotoAddr_Click);
    connect(toolbCopy, &QToolButton::clicked, this, &buff_edit::toolbCopy_Click);
    connect(toolbFill, &QToolButton::clicked, this, &buff_edit::toolbFill_Click);

    // Current address, mode and format.
    auto* row = new QHBoxLayout;
    auto label = [&](QLabel*& l, const char* name, const QString& text) {
        l = new QLabel(text, this);
        l->setObjectName(name);
        row->addWidget(l);
    };
    label(label1, "label1", L({"Currect Address:", "当前地址:"}));
    TextCurrentAddr = new QLineEdit(" 0000 0000 ", this);
    TextCurrentAddr->setObjectName("TextCurrentAddr");
    TextCurrentAddr->setReadOnly(true);
    TextCurrentAddr->setFont(fixed);
    TextCurrentAddr->setFixedWidth(QFontMetrics(fixed).horizontalAdvance(QString(13, '0')));
    label1->setBuddy(TextCurrentAddr);
    row->addWidget(TextCurrentAddr);
    label(label6, "label6", "H");
    row->addSpacing(16);
    label(label2, "label2", L({"Mode:", "模式:"}));
    comboMode = new QComboBox(this);
    comboMode->setObjectName("comboMode");
    comboMode->addItems({"Edit", "View(Read Only)"});
    label2->setBuddy(comboMode);
    row->addWidget(comboMode);
    row->addSpacing(16);
    label(label3, "label3", L({"Format:", "格式:"}));
    comboFormat = new QComboBox(this);
    comboFormat->setObjectName("comboFormat");
    comboFormat->addItems({"8Bit", "16Bit", "32Bit"});
    comboFormat->setEnabled(false);
    label3->setBuddy(comboFormat);
    row->addWidget(comboFormat);
    row->addStretch();
    lay->addLayout(row);
    connect(comboMode, &QComboBox::currentIndexChanged, this, &buff_edit::comboMode_Changed);

    // Range labels.
    row = new QHBoxLayout;
    label(label4, "label4", "Flash:");
    label(labTotalAddr, "labTotalAddr", QString());
    row->addSpacing(16);
    label(label9, "label9", "Security Registers:");
    label(label10, "label10", QString());
    row->addStretch();
    lay->addLayout(row);

    // Area tabs: two when the security registers are in use, else one.
    tabControl1 = new QTabBar(this);
    tabControl1->setObjectName("tabControl1");
    tabControl1->addTab("Flash");
    tabControl1->addTab("Security Registres");
    tabControl2 = new QTabBar(this);
    tabControl2->setObjectName("tabControl2");
    tabControl2->addTab("Flash");
    lay->addWidget(tabControl1);
    lay->addWidget(tabControl2);
    connect(tabControl1, &QTabBar::currentChanged, this, &buff_edit::areaChanged);

    // The page: heading, three views and the scroll bar.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    const std::string heading = pageHeading;
    const std::string headings[3] = {heading.substr(0, 10), heading.substr(11, dataLineChars), "ASCII"};
    const UiText names[3] = {{"Address", "地址"}, {"Data", "数据"}, {"ASCII", "字符"}};
    HexPageView** views[3] = {&richTextAddr, &richTextData, &richTextAscii};
    const char* viewNames[3] = {"richTextAddr", "richTextData", "richTextAscii"};
    for (int i = 0; i < 3; ++i) {
        auto* h = new QLabel(QString::fromLatin1(headings[i].c_str()), this);
        h->setFont(fixed);
        auto* v = new HexPageView(this);
        *views[i] = v;
        v->setObjectName(viewNames[i]);
        v->setAccessibleName(L(names[i]));
        h->setContentsMargins(int(v->document()->documentMargin()) + v->frameWidth(), 0, 0, 0);
        grid->addWidget(h, 0, i);
        grid->addWidget(v, 1, i);
        connect(v, &HexPageView::wheelNotches, this, &buff_edit::wheel);
    }
    richTextAddr->setFocusPolicy(Qt::NoFocus);
    richTextAddr->setViewMode(false); // takes no input: read-only
    vScrollBar1 = new QScrollBar(Qt::Vertical, this);
    vScrollBar1->setObjectName("vScrollBar1");
    vScrollBar1->setAccessibleName(L({"Page position", "页面位置"}));
    vScrollBar1->setSingleStep(int(bytesPerLine));
    vScrollBar1->setPageStep(int(pageBytes));
    vScrollBar1->installEventFilter(this);
    grid->addWidget(vScrollBar1, 1, 3);
    grid->setColumnStretch(4, 1);
    lay->addLayout(grid);
    connect(vScrollBar1, &QScrollBar::valueChanged, this, &buff_edit::scrolled);

    connect(richTextData, &HexPageView::typed, this, &buff_edit::typedData);
    connect(richTextAscii, &HexPageView::typed, this, &buff_edit::typedAscii);
    connect(richTextData, &HexPageView::clicked, this, [this](int line, int column) {
        model_.clickData(line, column);
        showCursor();
    });
    connect(richTextAscii, &HexPageView::clicked, this, [this](int line, int column) {
        model_.clickAscii(line, column);
        showCursor();
    });
    connect(richTextData, &HexPageView::moved, this, [this](Move m) {
        model_.move(m, true);
        DispBuff();
    });
    connect(richTextAscii, &HexPageView::moved, this, [this](Move m) {
        model_.move(m, false);
        DispBuff();
    });

    labelStatus = refusalLabel(this, "labelStatus");
    lay->addWidget(labelStatus);

    timerRedraw = new QTimer(this);
    timerRedraw->setSingleShot(true);
    timerRedraw->setInterval(50);
    connect(timerRedraw, &QTimer::timeout, this, &buff_edit::DispBuff);
    timerBusy = new QTimer(this);
    timerBusy->setInterval(500);
    connect(timerBusy, &QTimer::timeout, this, &buff_edit::followMailbox);

    buff_edit_Load();
}

void buff_edit::buff_edit_Load()
{
    // The model gets a function rather than a value, so it can ask for the current state later. It
    // is set before open().
    model_.setBufferFree([] { return usb_send_idle(); });
    model_.open(currentEditorChip());
    bool two = model_.twoTabs();
    tabControl1->setVisible(two);
    tabControl2->setVisible(!two);
    const int lines = int(model_.lines());
    richTextAddr->fitTo(10, lines);
    richTextData->fitTo(dataLineChars, lines);
    richTextAscii->fitTo(int(bytesPerLine), lines);
    followMailbox();
    timerBusy->start();
    DispBuff();
    richTextData->setFocus();
}

// Brings views, scroll bar and range labels in line with the model. shown_ keeps the text last put
// into each view for comparison.
void buff_edit::DispBuff()
{
    LoadBufTrue = 1;
    model_.page(page_);
    // A view whose text did not change keeps its layout (typing leaves the
    // addresses alone).
    auto show = [](HexPageView* v, const std::string& text, std::string& shown) {
        if (text == shown && !v->document()->isEmpty()) return;
        v->setPlainText(latin(text));
        shown = text;
    };
    show(richTextAddr, page_.address, shown_.address);
    show(richTextData, page_.data, shown_.data);
    show(richTextAscii, page_.ascii, shown_.ascii);
    LoadBufTrue = 0;

    // Without the blocker, setting the range or value would call scrolled, which moves the model
    // and starts another redraw.
    const QSignalBlocker block(vScrollBar1);
    vScrollBar1->setRange(int(model_.scrollMin()), int(model_.scrollMax()));
    vScrollBar1->setValue(int(model_.pageAddr()));
    vScrollBar1->setEnabled(model_.scrolls());
    labTotalAddr->setText(latin(model_.flashRangeText()));
    label10->setText(latin(model_.secRegRangeText()));
    showCursor();
}

// Marks the cursor's byte in both views and puts the caret on a single digit or character. If the
// line is not in either document, the marks stay as they are and only the address is updated.
void buff_edit::showCursor()
{
    QTextBlock data = richTextData->document()->findBlockByNumber(model_.cursorLine());
    QTextBlock ascii = richTextAscii->document()->findBlockByNumber(model_.cursorLine());
    if (data.isValid() && ascii.isValid()) {
        // Each byte takes three characters, a separator and two digits: index 2 gives offset 3 * 2
        // + 1 = 7, so columns 7 and 8 are marked.
        int byteAt = data.position() + 3 * model_.cursorIndex() + 1;
        int charAt = ascii.position() + model_.cursorIndex();
        selectRange(richTextData, data.position() + model_.dataColumn(), 1);
        selectRange(richTextAscii, charAt, 1);
        richTextData->setExtraSelections({mark(richTextData, byteAt, 2)});
        richTextAscii->setExtraSelections({mark(richTextAscii, charAt, 1)});
    }
    TextCurrentAddr->setText(latin(model_.currentAddrText()));
}

void buff_edit::showStatus(const InfoLine* line)
{
    labelStatus->setText(line ? QString::fromStdString(line->text(uint8_t(uiLanguage()))) : QString());
}

void buff_edit::comboMode_Changed(int index)
{
    bool view = index == 1;
    model_.setViewOnly(view);
    richTextData->setViewMode(view);
    richTextAscii->setViewMode(view);
}

// Acts only when the state changes. Otherwise each tick would wipe a refusal that showStatus put
// up for another reason.
void buff_edit::followMailbox()
{
    bool busy = !usb_send_idle();
    if (busy == busyShown_) return;
    busyShown_ = busy;
    // This runs comboMode_Changed, which makes model and views read-only. When the transfer ends
    // the box is enabled again but stays on view; the user picks Edit.
    if (busy) comboMode->setCurrentIndex(1);
    comboMode->setEnabled(!busy);
    toolbCopy->setEnabled(!busy);
    toolbFill->setEnabled(!busy);
    InfoLine line = bufferInUseLine();
    showStatus(busy ? &line : nullptr);
}

void buff_edit::areaChanged(int tab)
{
    model_.selectArea(tab == 1 ? Area::SecurityRegisters : Area::Flash);
    showStatus(nullptr);
    DispBuff();
}

// The model may settle on another address than the one asked for, so the bar is set back to
// pageAddr() with signals blocked. The address box follows at once, the page text after the timer.
void buff_edit::scrolled(int value)
{
    model_.scrollTo(uint32_t(std::max(value, 0)));
    {
        const QSignalBlocker block(vScrollBar1);
        vScrollBar1->setValue(int(model_.pageAddr()));
    }
    TextCurrentAddr->setText(latin(model_.currentAddrText()));
    timerRedraw->start();
}

void buff_edit::wheel(int notches)
{
    model_.wheel(notches);
    DispBuff();
}

// Wheel turns over the bar take the same path as those over the views; returning true stops the
// bar from also scrolling itself. A delta of 240 gives 2 notches, while 60 gives 0 and is
// swallowed.
bool buff_edit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == vScrollBar1 && event->type() == QEvent::Wheel) {
        int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        if (notches) wheel(notches);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// followMailbox runs before the redraw so that a transfer begun since the last tick shows its
// message now, not up to 500 ms later.
void buff_edit::typedData(const QString& text)
{
    if (LoadBufTrue) return;
    for (QChar ch : text)
        model_.typeHex(ch.toLatin1());
    // A refused key is dropped: the page is drawn again from the buffer.
    followMailbox();
    DispBuff();
}

void buff_edit::typedAscii(const QString& text)
{
    if (LoadBufTrue) return;
    // Going by code points keeps a surrogate pair together as one character. Each printable one
    // gives at most one byte, the first of its converted form; an empty conversion is skipped.
    for (char32_t cp : text.toUcs4()) {
        if (!QChar::isPrint(cp)) continue;
        std::string narrow = sysTochar(QString::fromUcs4(&cp, 1).toStdString());
        if (!narrow.empty()) model_.typeByte(uint8_t(narrow[0]));
    }
    followMailbox();
    DispBuff();
}

// gototempaddr is read only after the dialog was accepted. Both branches renew the status line, so
// an earlier refusal does not linger.
void buff_edit::toolbGotoAddr_Click()
{
    buff_goto dlg(this);
    if (dlg.exec() == QDialog::Accepted) {
        std::optional<InfoLine> refused = model_.goTo(gototempaddr);
        showStatus(refused ? &*refused : nullptr);
    } else {
        model_.goToCancelled();
        showStatus(nullptr);
    }
    DispBuff();
}

void buff_edit::toolbCopy_Click()
{
    buff_copy dlg(model_.areaEnd(), this);
    // The result is ignored because copies are made while the dialog is open, and Cancel then
    // closes it as rejected.
    dlg.exec();
    // The copy may have changed bytes of the page shown.
    DispBuff();
}

void buff_edit::toolbFill_Click()
{
    buff_fill dlg(this);
    // Unlike after the copy dialog, a rejected fill needs no redraw.
    if (dlg.exec() == QDialog::Accepted) DispBuff();
}
