// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/gui/Nand_options.h"

#include "common/wusb.h"
#include "nand/gui/Nand_Add.h"
#include "nand/gui/Nand_Edit.h"
#include "nand/gui/nand_pictures.h"
#include "nand/nand_view.h"
#include "nand/partitions.h"
#include "ui/buddy_label.h"
#include "ui/msgbox.h"
#include "ui/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows the NAND settings held in wusb in a dialog and lets the user edit the partition table,
// alone or through a file. The constructor builds the widgets group by group and then calls
// nand_init(), which fills them from one nand_view() snapshot. Handlers change wusb at once,
// without waiting for OK, and call nand_init() again, so the widgets hold no settings of their
// own. While initV is true, the selector and check box handlers ignore the signals that filling
// causes. nand_sel_num carries the chosen row, counted from 1 with 0 for none, from the grid to
// the edit and delete actions.
const UiText ignoreAndContinue{"Ingoer and continue", "忽略错误(继续操作)"};
const UiText abortText{"abort", "终止操作"};
const UiText helpOpen{"Help-->>", "帮助-->>"};
const UiText helpClose{"<<--Help", "<<--帮助"};
const char* const fileFilter = "Bin files (*.bin);;All files (*.*)";
constexpr int helpWidth = 1148;
constexpr int helpShift = 200;

QLineEdit* readOnlyBox(QWidget* parent, const char* name, const QString& accessible)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Read-only and not disabled, so the text can still be selected and copied.
    e->setReadOnly(true);
    e->setAccessibleName(accessible);
    return e;
}

// A check box that shows a field: the keyboard can reach it, but neither
// mouse nor keyboard changes it.
QCheckBox* displayCheckBox(QWidget* parent, const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    // This stops the mouse alone. The space bar still toggles the box, and the handler connected
    // in buildGroups() puts the state back.
    c->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->setFocusPolicy(Qt::TabFocus);
    return c;
}

} // namespace

Nand_options::Nand_options(QWidget* parent) : QDialog(parent)
{
    // Nand_options_Load: while filling, the selectors change nothing.
    initV = true;
    setObjectName("Nand_options");
    setWindowTitle(L({"Nand Flash Options", "Nand Flash 选项"}));
    auto* outer = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    auto* lay = new QVBoxLayout(left);
    lay->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(left);
    // The builders create the widgets that the layouts below place, so they must all run first.
    buildTop();
    buildGroups();
    buildPartitionGroup();
    buildHelp();
    // buildHelp() has hidden this group, so it takes no room in the layout until button3_Click()
    // shows it.
    outer->addWidget(groupHelp, 1);

    auto* columns = new QHBoxLayout;
    auto* colA = new QVBoxLayout;
    auto* colB = new QVBoxLayout;
    auto* top = new QGridLayout;
    top->addWidget(label1, 0, 0);
    top->addWidget(comboBox1, 0, 1);
    top->addWidget(label2, 1, 0);
    top->addWidget(comboBox2, 1, 1);
    top->addWidget(label18, 2, 0);
    top->addWidget(textBox10, 2, 1);
    top->addWidget(label19, 3, 0);
    top->addWidget(textBox11, 3, 1);
    top->addWidget(label3, 4, 0);
    top->addWidget(comboBox3, 4, 1);
    colA->addLayout(top);
    colA->addWidget(groupBox1);
    colA->addWidget(groupBox6);
    colA->addStretch();
    colB->addWidget(groupBox2);
    colB->addWidget(groupBox3);
    colB->addWidget(groupBox7);
    colB->addWidget(groupBox4);
    colB->addWidget(groupBox5);
    colB->addStretch();
    columns->addLayout(colA, 1);
    columns->addLayout(colB, 1);
    lay->addLayout(columns);

    auto* buttons = new QHBoxLayout;
    button3 = new QPushButton(L(helpOpen), left);
    button3->setObjectName("button3");
    button1 = new QPushButton(L({"OK", "确定"}), left);
    button1->setObjectName("button1");
    button1->setDefault(true);
    button2 = new QPushButton(L({"Cancel", "取消"}), left);
    button2->setObjectName("button2");
    buttons->addWidget(button3);
    buttons->addStretch();
    buttons->addWidget(button1);
    buttons->addWidget(button2);
    lay->addLayout(buttons);
    connect(button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(button3, &QPushButton::clicked, this, [this] { button3_Click(); });

    // Must come before nand_init(), which fills the rows that exist and adds none.
    dataGridView1->setRowCount(int(partitionMaxEntries));
    nand_init();
    // Comes after nand_init(), because the groups hidden there change the size the dialog needs.
    adjustSize();
    // nand_init() restores the value it found, which was true here, so the handlers stay mute
    // until this line.
    initV = false;
}

void Nand_options::buildTop()
{
    comboBox1 = new QComboBox(this);
    comboBox1->setObjectName("comboBox1");
    comboBox1->addItems({"Skip IB", "Multiple Partitions (With Skip IB)"});
    comboBox1->setEnabled(false);
    label1 = buddyLabel(this, L({"Bad Block Managenent", "坏块处理方式"}), comboBox1);
    comboBox2 = new QComboBox(this);
    comboBox2->setObjectName("comboBox2");
    for (const char* item : nandProgPageItems)
        comboBox2->addItem(item);
    comboBox2->setEnabled(false);
    label2 = buddyLabel(this, L({"Programming Page Size", "烧录页大小"}), comboBox2);
    textBox10 = readOnlyBox(this, "textBox10", QString());
    label18 = buddyLabel(this, L({"Spare Size:", "备用区大小:"}), textBox10);
    textBox11 = readOnlyBox(this, "textBox11", QString());
    label19 = buddyLabel(this, L({"Block Size:", "块的大小:"}), textBox11);
    comboBox3 = new QComboBox(this);
    comboBox3->setObjectName("comboBox3");
    comboBox3->addItems({"Disable", "Enable"});
    // Shown while the current index is -1, that is, when the view has neither "Disable" nor
    // "Enable" to show.
    comboBox3->setPlaceholderText("<None>");
    label3 = buddyLabel(this, L({"Internal ECC on-chip", "烧录时开启片内ECC"}), comboBox3);

    connect(comboBox3, &QComboBox::currentIndexChanged, this, [this] {
        // Without this check, setCurrentIndex() in nand_init() would come back here, flip the
        // setting again and start another fill.
        if (initV) return;
        // The chosen index is not passed on: with two entries, a change means the other one.
        // nand_init() then shows what wusb really holds, even if that differs from the user's
        // choice.
        nand_toggle_ecc(wusb);
        nand_init();
    });
    connect(comboBox1, &QComboBox::currentIndexChanged, this, [this] {
        // Same guard as for comboBox3: a fill that changes the index must not switch the mode.
        if (initV) return;
        nand_toggle_mode(wusb);
        nand_init();
    });
}

void Nand_options::buildGroups()
{
    groupBox1 = new QGroupBox(L({"Programming Block Area", "烧录的区域范围"}), this);
    groupBox1->setObjectName("groupBox1");
    auto* g1 = new QGridLayout(groupBox1);
    checkBox1 = displayCheckBox(groupBox1, "checkBox1", L({"Auto Setting", "自动设置"}));
    textBox1 = readOnlyBox(groupBox1, "textBox1", QString());
    textBox2 = readOnlyBox(groupBox1, "textBox2", QString());
    textBox3 = readOnlyBox(groupBox1, "textBox3", QString());
    g1->addWidget(checkBox1, 0, 0, 1, 2);
    g1->addWidget(buddyLabel(groupBox1, L({"Start Block:", "烧录开始块号:"}), textBox1), 1, 0);
    g1->addWidget(textBox1, 1, 1);
    g1->addWidget(buddyLabel(groupBox1, L({"Last Block:", "烧录结束块号:"}), textBox2), 2, 0);
    g1->addWidget(textBox2, 2, 1);
    g1->addWidget(buddyLabel(groupBox1, L({"Number of Blocks:", "烧录块数:"}), textBox3), 3, 0);
    g1->addWidget(textBox3, 3, 1);

    groupBox2 = new QGroupBox(L({"Bad Block Marker(BBM) ", "坏块标识"}), this);
    groupBox2->setObjectName("groupBox2");
    auto* g2 = new QGridLayout(groupBox2);
    textBox4 = readOnlyBox(groupBox2, "textBox4", QString());
    textBox5 = readOnlyBox(groupBox2, "textBox5", QString());
    g2->addWidget(buddyLabel(groupBox2, L({"BBM Location:", "标识位置:"}), textBox4), 0, 0);
    g2->addWidget(textBox4, 0, 1);
    g2->addWidget(buddyLabel(groupBox2, L({"BBM Byte:", "标识数据:"}), textBox5), 1, 0);
    g2->addWidget(textBox5, 1, 1);

    groupBox3 = new QGroupBox(L({"ECC", "比特容错率"}), this);
    groupBox3->setObjectName("groupBox3");
    auto* g3 = new QGridLayout(groupBox3);
    textBox6 = readOnlyBox(groupBox3, "textBox6", QString());
    textBox7 = readOnlyBox(groupBox3, "textBox7", QString());
    g3->addWidget(buddyLabel(groupBox3, L({"ECC Frame Size(byte):", "分组长度(bytes):"}), textBox6), 0, 0);
    g3->addWidget(textBox6, 0, 1);
    g3->addWidget(buddyLabel(groupBox3, L({"Max.bit-errors:", "最大允许错误(bits):"}), textBox7), 1, 0);
    g3->addWidget(textBox7, 1, 1);

    groupBox7 = new QGroupBox(L({"ECC", "ECC参数"}), this);
    groupBox7->setObjectName("groupBox7");
    auto* g7 = new QGridLayout(groupBox7);
    comboBox5 = new QComboBox(groupBox7);
    comboBox5->setObjectName("comboBox5");
    comboBox6 = new QComboBox(groupBox7);
    comboBox6->setObjectName("comboBox6");
    // Both lists offer the same two actions in the same order, so index 0 means continue and 1
    // means abort in either one.
    for (QComboBox* c : {comboBox5, comboBox6}) {
        c->addItems({L(ignoreAndContinue), L(abortText)});
        c->setEnabled(false); // shown, not changed here
    }
    g7->addWidget(buddyLabel(groupBox7, L({"ECC Fail when Verify:", "校检时ECC错误:"}), comboBox5), 0, 0);
    g7->addWidget(comboBox5, 0, 1);
    g7->addWidget(buddyLabel(groupBox7, L({"ECC Fail when Read:", "读取时ECC错误:"}), comboBox6), 1, 0);
    g7->addWidget(comboBox6, 1, 1);

    groupBox4 = new QGroupBox(L({"Boot Block Area", "检查全是有效块的区域(boot block area)"}), this);
    groupBox4->setObjectName("groupBox4");
    auto* g4 = new QGridLayout(groupBox4);
    checkBox2 = displayCheckBox(groupBox4, "checkBox2", L({"Check Boot Block", "使能检查"}));
    textBox8 = readOnlyBox(groupBox4, "textBox8", QString());
    textBox9 = readOnlyBox(groupBox4, "textBox9", QString());
    g4->addWidget(checkBox2, 0, 0, 1, 2);
    g4->addWidget(buddyLabel(groupBox4, L({"Start Block:", "开始块号:"}), textBox8), 1, 0);
    g4->addWidget(textBox8, 1, 1);
    g4->addWidget(buddyLabel(groupBox4, L({"Number of Blocks:", "块的数量:"}), textBox9), 2, 0);
    g4->addWidget(textBox9, 2, 1);

    groupBox5 = new QGroupBox(L({"Other", "其它"}), this);
    groupBox5->setObjectName("groupBox5");
    auto* g5 = new QVBoxLayout(groupBox5);
    comboBox4 = new QComboBox(groupBox5);
    comboBox4->setObjectName("comboBox4");
    comboBox4->addItems(
        {L({"All Blocks of the device", "所有的块"}), L({"Start Block -> Last Block", "指定烧录的区域"})});
    comboBox4->setEnabled(false);
    // The doubled ampersand shows as one; a single one could be taken as the mark of a shortcut
    // key.
    label13 = buddyLabel(groupBox5, L({"Erase && Blank Check Area:", "擦除各和查空区域范围:"}), comboBox4);
    checkBox3 = displayCheckBox(groupBox5, "checkBox3", L({"Ignore Invalid block on erase", "不擦除坏块"}));
    checkBox4 =
        displayCheckBox(groupBox5, "checkBox4",
                        L({"Merked as Invalid block when block check fail", "将查空失败的块标注为坏块"}));
    g5->addWidget(label13);
    g5->addWidget(comboBox4);
    g5->addWidget(checkBox3);
    g5->addWidget(checkBox4);

    // Keyboard presses on the display check boxes snap back to the field.
    for (QCheckBox* c : {checkBox1, checkBox2, checkBox3, checkBox4})
        connect(c, &QCheckBox::toggled, this, [this] {
            // The toggle is stored nowhere, so a refill from wusb undoes it: a checked box that
            // the space bar clears is checked again at once. The guard keeps setChecked() inside
            // nand_init() from starting another fill.
            if (!initV) nand_init();
        });
}

// Builds the partition grid and its tool buttons. The grid starts without rows; the constructor
// sets their number and nand_init() supplies the cells.
void Nand_options::buildPartitionGroup()
{
    groupBox6 = new QGroupBox(this);
    groupBox6->setObjectName("groupBox6");
    auto* g6 = new QVBoxLayout(groupBox6);
    label14 = new QLabel(L({"Partitions Table:", "分区表:"}), groupBox6);
    dataGridView1 = new QTableWidget(0, 5, groupBox6);
    dataGridView1->setObjectName("dataGridView1");
    dataGridView1->setTabKeyNavigation(false); // one Tab stop; the arrows move between cells
    dataGridView1->setAccessibleName(QString(L({"Partitions Table:", "分区表:"})).remove(':'));
    dataGridView1->setHorizontalHeaderLabels({"NO", "Start Block", "Last Block", "Used Blocks", "Reserved"});
    dataGridView1->verticalHeader()->hide();
    // The cells are for display. Entries change through the buttons below, which write the table
    // back to wusb and refill the grid.
    dataGridView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dataGridView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because nand_sel_num has room for a single choice.
    dataGridView1->setSelectionMode(QAbstractItemView::SingleSelection);
    dataGridView1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dataGridView1->setMinimumWidth(430);
    // All eight rows in view, without scrolling.
    dataGridView1->verticalHeader()->setDefaultSectionSize(dataGridView1->fontMetrics().height() + 8);
    // Rows, header, frame on both sides and 2 pixels to spare. With a font height of 16 a row is
    // 24 pixels, so eight rows take 192; a header of 25 and a frame of 1 make it 221.
    dataGridView1->setMinimumHeight(
        dataGridView1->verticalHeader()->defaultSectionSize() * int(partitionMaxEntries) +
        dataGridView1->horizontalHeader()->sizeHint().height() + 2 * dataGridView1->frameWidth() + 2);
    // No scroll bar is needed, since the minimum height already holds all rows.
    dataGridView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    label14->setBuddy(dataGridView1);
    // A click or a keyboard move both choose the row.
    connect(dataGridView1, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { dataGridView1_Click(row); });
    // Needed besides the signal above, which stays silent when the clicked cell is already the
    // current one. After a deletion has reset nand_sel_num, a click on that same cell must still
    // select the row.
    connect(dataGridView1, &QTableWidget::cellClicked, this,
            [this](int row, int) { dataGridView1_Click(row); });

    auto* bar = new QHBoxLayout;
    // Takes the member pointer by reference, so one call both creates the button and stores it in
    // the class. The buttons join the bar in the order of the calls.
    auto tool = [&](QToolButton*& b, const char* name, PartitionIcon icon, const UiText& tip) {
        b = new QToolButton(groupBox6);
        b->setObjectName(name);
        b->setIcon(partitionIcon(icon));
        b->setIconSize({24, 24});
        b->setToolTip(L(tip));
        // The button shows just an icon, so the tip also serves as the name for screen readers.
        b->setAccessibleName(L(tip));
        b->setFocusPolicy(Qt::StrongFocus);
        bar->addWidget(b);
    };
    tool(buttonADD, "buttonADD", PartitionIcon::add, {"Add", "新建"});
    tool(buttonEdit, "buttonEdit", PartitionIcon::edit, {"Edit", "编辑"});
    tool(buttonDelete, "buttonDelete", PartitionIcon::remove, {"Delete", "删除"});
    tool(buttonOpen, "buttonOpen", PartitionIcon::open, {"Open", "打开"});
    tool(buttonSave, "buttonSave", PartitionIcon::save, {"Save", "保存"});
    bar->addStretch();
    g6->addWidget(label14);
    g6->addWidget(dataGridView1);
    g6->addLayout(bar);
    connect(buttonADD, &QToolButton::clicked, this, [this] { buttonADD_Click(); });
    connect(buttonEdit, &QToolButton::clicked, this, [this] { buttonEdit_Click(); });
    connect(buttonDelete, &QToolButton::clicked, this, [this] { buttonDelete_Click(); });
    connect(buttonOpen, &QToolButton::clicked, this, [this] { buttonOpen_Click(); });
    connect(buttonSave, &QToolButton::clicked, this, [this] { buttonSave_Click(); });
}

void Nand_options::buildHelp()
{
    groupHelp = new QGroupBox("Help", this);
    groupHelp->setObjectName("groupHelp");
    auto* h = new QVBoxLayout(groupHelp);
    helpPages = new QTabWidget(groupHelp);
    helpPages->setObjectName("helpPages");
    helpPages->addTab(new NandHelpPicture(NandHelpPicture::Page::skipBadBlocks, helpPages),
                      L({"SKIP_IB Mode", "坏块跳过模式"}));
    helpPages->addTab(new NandHelpPicture(NandHelpPicture::Page::otherOptions, helpPages),
                      L({"Other", "其它项"}));
    h->addWidget(helpPages);
    // Hidden from the start, so that adjustSize() in the constructor measures the dialog without
    // the help.
    groupHelp->hide();
}

// Refills every widget from wusb. Call it after each change to the settings or the table; it can
// run at any time once the widgets exist, and it changes no settings itself.
void Nand_options::nand_init()
{
    // The old value is put back at the end and not simply set to false: the constructor calls this
    // with true and must stay muted afterwards, while the handlers call it with false.
    const bool was = initV;
    initV = true;
    const NandView v = nand_view(wusb);

    comboBox1->setCurrentIndex(v.modeIndex);
    groupBox6->setVisible(v.partitionGroupVisible);
    groupBox1->setVisible(v.blockAreaGroupVisible);
    buttonDelete->setEnabled(v.editDeleteEnabled);
    buttonEdit->setEnabled(v.editDeleteEnabled);
    // Goes through all rows of the grid, not just the used ones, so that rows left from a longer
    // table are blanked: when three entries become two, the third row is emptied.
    // dataGridView1_Click() relies on that empty text.
    for (int r = 0; r < dataGridView1->rowCount(); ++r) {
        const bool used = r < int(v.rows.size());
        const QString cells[5] = {used ? QString::fromStdString(v.rows[size_t(r)].no) : QString(),
                                  used ? QString::fromStdString(v.rows[size_t(r)].start) : QString(),
                                  used ? QString::fromStdString(v.rows[size_t(r)].last) : QString(),
                                  used ? QString::fromStdString(v.rows[size_t(r)].used) : QString(),
                                  QString()};
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem* item = dataGridView1->item(r, c);
            // Cells are created on the first fill and reused later; the grid owns them after
            // setItem().
            if (!item) {
                item = new QTableWidgetItem;
                dataGridView1->setItem(r, c, item);
            }
            item->setText(cells[c]);
        }
    }

    // The placeholder is visible when the index set next is -1, so a page size that is not in the
    // list can still be shown as text.
    comboBox2->setPlaceholderText(QString::fromStdString(v.progPageText));
    comboBox2->setCurrentIndex(v.progPageIndex);
    textBox4->setText(QString::fromStdString(v.bbmLocation));
    textBox5->setText(QString::fromStdString(v.bbmByte));

    comboBox3->setEnabled(v.eccSelectorEnabled);
    // An index of -1 selects nothing and brings up the "<None>" placeholder.
    comboBox3->setCurrentIndex(v.eccIndex);
    groupBox7->setVisible(v.eccActionGroupVisible);
    groupBox3->setVisible(v.eccParamGroupVisible);
    comboBox5->setCurrentIndex(v.verifyActionIndex);
    comboBox6->setCurrentIndex(v.readActionIndex);
    textBox6->setText(QString::fromStdString(v.eccFrameSize));
    textBox7->setText(QString::fromStdString(v.eccMaxBits));

    // The view may come without a block size; the box then keeps the text it had.
    if (v.blockSize) textBox11->setText(QString::fromStdString(*v.blockSize));
    textBox10->setText(QString::fromStdString(v.spareSize));
    // setChecked() emits toggled when the state changes; initV, set above, keeps the handler from
    // calling this function again.
    checkBox1->setChecked(v.autoSetting);
    checkBox2->setChecked(v.checkBootBlock);
    checkBox3->setChecked(v.ignoreBadOnErase);
    checkBox4->setChecked(v.markBadOnFail);
    comboBox4->setCurrentIndex(v.eraseAreaIndex);
    for (QLineEdit* e : {textBox1, textBox2, textBox3})
        e->setEnabled(v.blockBoxesEnabled);
    textBox1->setText(QString::fromStdString(v.startBlock));
    textBox2->setText(QString::fromStdString(v.lastBlock));
    textBox3->setText(QString::fromStdString(v.blockCount));
    textBox8->setText(QString::fromStdString(v.bootStartBlock));
    textBox9->setText(QString::fromStdString(v.bootBlockCount));
    initV = was;
}

// Turns a grid row into nand_sel_num. Row 0 gives 1, and with two entries in the table row 2 gives
// 0, as does any blank row.
void Nand_options::dataGridView1_Click(int row)
{
    const partition_def table = nand_part_table(wusb);
    // Column 1 is "Start Block". The row is -1 when the grid has no current cell, and a cell that
    // was never filled has no item, so both cases end in a null pointer.
    const QTableWidgetItem* start = row >= 0 ? dataGridView1->item(row, 1) : nullptr;
    const bool entry = row >= 0 && uint32_t(row) < partition_rows(table) && start && !start->text().isEmpty();
    nand_sel_num = entry ? uint8_t(row + 1) : 0;
}

// The message texts are UTF-8, since they include Chinese; the conversion must name that encoding.
void Nand_options::message(const char* utf8)
{
    showMsgbox1(this, QString::fromUtf8(utf8));
}

void Nand_options::buttonADD_Click()
{
    // Checked before the dialog opens, so the user does not fill in an entry that has no place in
    // the table.
    if (partition_table_full(nand_part_table(wusb))) {
        message(partitionCheckText(PartitionCheck::tableFull)->text(uiLanguage()));
        return;
    }
    Nand_Add dlg(this);
    dlg.exec();
    // Refills the grid whatever way the dialog was closed; its result is not needed, as the view
    // is read from wusb again.
    nand_init();
}

void Nand_options::buttonEdit_Click()
{
    // No check for a selected row is needed here: Nand_Edit closes by itself when nand_sel_num is
    // 0.
    Nand_Edit dlg(this);
    dlg.exec();
    nand_init();
}

void Nand_options::buttonDelete_Click()
{
    // A copy of the table; the deletion takes effect when nand_set_part_table() writes it back.
    partition_def table = nand_part_table(wusb);
    partition_delete(table, nand_sel_num);
    nand_set_part_table(wusb, table);
    // The rows moved: nothing stays selected.
    nand_sel_num = 0;
    // Removes the highlight to match nand_sel_num, as otherwise a row would look chosen while no
    // entry is.
    dataGridView1->clearSelection();
    nand_init();
}

void Nand_options::buttonOpen_Click()
{
    const QString path = QFileDialog::getOpenFileName(this, "open ", QString(), fileFilter);
    // The path is empty when the user cancels the file dialog; the table then stays as it is.
    if (path.isEmpty()) return;
    openPartitionFile(path);
}

// The part of opening that needs no file dialog, so it can run with a path from elsewhere and
// checks for an empty one itself.
void Nand_options::openPartitionFile(const QString& path)
{
    if (path.isEmpty()) return;
    partition_def table = nand_part_table(wusb);
    const PartitionFileResult r = partition_file_read(path.toStdString(), table);
    // Stored before the result is looked at, so whatever partition_file_read() has left in the
    // table takes effect, also when it reports an error.
    nand_set_part_table(wusb, table);
    // The selection belonged to the old table, and its number could now point at a different entry
    // or at none.
    nand_sel_num = 0;
    nand_init();
    // Comes after the refill, so the grid already shows the stored table when the message appears.
    // Success is silent here.
    if (r != PartitionFileResult::ok) message(partitionFileText(r)->text(uiLanguage()));
}

void Nand_options::buttonSave_Click()
{
    // An empty table is reported before the user is asked for a file name.
    if (partition_rows(nand_part_table(wusb)) == 0) {
        message(partitionFileText(PartitionFileResult::tableEmpty)->text(uiLanguage()));
        return;
    }
    // A cancelled dialog is not caught here: the empty path goes on to savePartitionFile().
    savePartitionFile(QFileDialog::getSaveFileName(this, "Save", QString(), fileFilter));
}

void Nand_options::savePartitionFile(const QString& path)
{
    // An empty path stays empty and does not pass through partitionFileName(), so
    // partition_file_write() gets to see that no name was given.
    const std::string name = path.isEmpty() ? std::string() : partitionFileName(path.toStdString());
    const PartitionFileResult r = partition_file_write(name, nand_part_table(wusb));
    // Every result brings up a message, ok included, unlike in openPartitionFile().
    message(partitionFileText(r)->text(uiLanguage()));
}

QRect Nand_options::keptOnScreen(QRect r) const
{
    // The widened dialog moves left as far as the screen allows, and no
    // further: its left edge stays on the screen, and so does its right one
    // where the screen is wide enough. Its size stays as it is.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without a screen there is nothing to fit into, so the rectangle is returned unchanged.
    if (!s) return r;
    const QRect avail = s->availableGeometry();
    // setGeometry() works on the area inside the window frame, so the frame's thickness on each
    // side is taken off the screen area first. Otherwise the title bar or a border could end up
    // outside it.
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QRect inside = avail.marginsRemoved(frame);
    // Right edge first, then left, so the left one wins if both cannot fit. With 0 to 1023
    // available, a rectangle at 100 that is 1148 wide ends at 1247; it moves to -124 and then to
    // 0, and its right part stays outside.
    if (r.right() > inside.right()) r.moveRight(inside.right());
    if (r.left() < inside.left()) r.moveLeft(inside.left());
    if (r.bottom() > inside.bottom()) r.moveBottom(inside.bottom());
    // Done after the bottom edge for the same reason: if the dialog is too tall, its top with the
    // title bar stays in view.
    if (r.top() < inside.top()) r.moveTop(inside.top());
    return r;
}

// Toggles the help pane. Opening widens the dialog and moves it left to make room; closing brings
// back the place and size from before.
void Nand_options::button3_Click()
{
    if (!helpShown_) {
        // Saved before the group is shown, as the layout may enlarge the dialog from then on.
        placeBeforeHelp_ = geometry();
        groupHelp->show();
        // Makes the layout take in the new group at once, so that setGeometry() works with the
        // current minimum size.
        layout()->activate();
        // A dialog at x = 500 is asked to go to 300 with the help width and its old height;
        // keptOnScreen() then corrects the position where the screen is too small.
        setGeometry(keptOnScreen(QRect(placeBeforeHelp_.x() - helpShift, placeBeforeHelp_.y(), helpWidth,
                                       placeBeforeHelp_.height())));
        button3->setText(L(helpClose));
    } else {
        groupHelp->hide();
        // Brings the minimum size down again first; with the one that included the help, the
        // dialog could not shrink to its old width.
        layout()->activate();
        // Returns to the saved place, even if the user has moved or resized the dialog while the
        // help was open.
        setGeometry(placeBeforeHelp_);
        button3->setText(L(helpOpen));
    }
    helpShown_ = !helpShown_;
}
