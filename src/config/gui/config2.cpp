// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/gui/config2.h"
#include "ui/colours.h"

#include "common/wusb.h"
#include "config/config_file.h"
#include "engine/usb_send.h"
#include "ui/texts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Shows a chip's configuration registers as grids of named bits and lets the user set a bit to 0
// or 1. The constructor builds widgets for configGridMax groups, and config2_Load, run from the
// first show, fills as many as editor_ reports and hides the remaining grids. A choice runs from a
// combo box through selectorChosen into editor_, then back into the value column and the heading.
// sw_ records which groups are expanded, and add_sub_disp turns it into positions. A timer runs
// followMailbox, which locks the selectors and the defaults button while usb_send is busy.
const UiText title{"Config Option", "配置"};
const UiText note1{"Note1:'Security Register' Cannot be changed once write ",
                   "注1:'安全寄存器' 一但写入不可更改 "};
const UiText note2{"Note2:be sure to read the latest manual before choosing",
                   "注2: 写入之前一定要看最新的说明书,我们未必有厂家更的快"};
const UiText defaultsText{"Default Velue", "默认值"};
const UiText okText{"OK", "确认"};
const UiText cancelText{"Cancel", "取消"};
const UiText expandName{"Expand register group", "展开寄存器组"};
const UiText collapseName{"Collapse register group", "折叠寄存器组"};

constexpr int gridLeft = 34;
constexpr int pictureLeft = 10;
constexpr int firstTop = 10;
constexpr int headingHeight = 23;
// Used both for the grid's rows and for the height and spacing of the selectors, so that a
// selector covers its value cell exactly. The heading height and column widths are shared in the
// same way.
constexpr int rowHeight = 20;
constexpr int columnWidths[3] = {60, 262, 90};
constexpr int dialogWidth = gridLeft + configGridWidth + 12;

// The expand/collapse picture: a box with a minus (expanded) or plus sign.
QIcon groupPicture(bool expandedNow)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(1, 1, 13, 13);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.drawLine(4, 8, 12, 8);
    if (!expandedNow) p.drawLine(8, 4, 8, 12);
    return QIcon(pm);
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

void openConfigRegisterEditor(QWidget* parent, const QString& callerTitle)
{
    // exec() returns only once the dialog has closed, so the dialog can live on the stack.
    config2 dlg(parent);
    if (!callerTitle.isEmpty()) dlg.setWindowTitle(callerTitle);
    dlg.exec();
}

config2::config2(QWidget* parent) : QDialog(parent), editor_(wusb)
{
    setObjectName("config2");
    for (int g = 0; g < configGridMax; ++g) {
        // These are the tops with no group folded. They stay as set here: add_sub_disp passes them
        // to configGroupTops with the fold flags, and config2_Load takes the bottom of the last
        // group from them.
        initialTops_[size_t(g)] = firstTop + g * configBelowExpanded;
        auto* grid = new QTableWidget(0, 3, this);
        grid->setObjectName(QString("dataGridView%1").arg(g + 1));
        grid->setAccessibleName(QString("Status Register %1").arg(g + 1));
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->verticalHeader()->setVisible(false);
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->verticalHeader()->setDefaultSectionSize(rowHeight);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->horizontalHeader()->setFixedHeight(headingHeight);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int c = 0; c < 3; ++c)
            grid->setColumnWidth(c, columnWidths[c]);
        // Placeholder headings, replaced in config2_Load for the grids in use. Setting them also
        // creates the header items, and showHeadings uses item 2 without a null check.
        grid->setHorizontalHeaderLabels({"Bits", "", "00"});
        // One Tab stop per grid; the arrows move between its rows.
        grid->setTabKeyNavigation(false);
        grid->installEventFilter(this);
        connect(grid, &QTableWidget::cellClicked, this,
                [this, g](int row, int) { dataGridView_CellClick(g, row); });
        // Moving to another row by keyboard leaves no selector standing on
        // the row before.
        connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
            if (row != previousRow) hideSelectors();
        });
        dataGridView[size_t(g)] = grid;

        auto* picture = new QToolButton(this);
        picture->setObjectName(QString("pictureBox%1").arg(g + 1));
        picture->setAutoRaise(true);
        picture->setIconSize(QSize(16, 16));
        connect(picture, &QToolButton::clicked, this, [this, g] { pictureBox_Click(g); });
        pictureBox[size_t(g)] = picture;

        for (int r = 0; r < configGridRows; ++r) {
            auto* box = new QComboBox(this);
            // Object names count from 1 across the groups while the array counts from 0. With
            // eight rows, group 1 row 2 is comboBox11 and sits at index 10, the same index
            // selector(1, 2) computes.
            const int n = g * configGridRows + r + 1;
            box->setObjectName(QString("comboBox%1").arg(n));
            box->setAccessibleName(qs(ConfigRegisterEditor::rowLabel(g, r)));
            box->addItems({"0", "1"});
            colourText(box, TextMeaning::Information);
            QFont bold = box->font();
            bold.setBold(true);
            box->setFont(bold);
            box->hide();
            // Connected only after addItems, because adding the first item moves the current index
            // to 0 and would already call selectorChosen.
            connect(box, &QComboBox::currentIndexChanged, this,
                    [this, g, r](int index) { selectorChosen(g, r, index); });
            // A value chosen from the keyboard hands it back to the grid.
            connect(box, &QComboBox::activated, this, [this, g] {
                if (dataGridView[size_t(g)]->isVisible()) dataGridView[size_t(g)]->setFocus();
            });
            comboBox[size_t(n - 1)] = box;
        }
    }
    textBox58 = new QLineEdit(this);
    textBox58->setObjectName("textBox58");
    textBox1 = new QLineEdit(this);
    textBox1->setObjectName("textBox1");
    textBox58->setAccessibleName("Note 1");
    textBox1->setAccessibleName("Note 2");
    for (QLineEdit* note : {textBox58, textBox1}) {
        note->setReadOnly(true);
        colourText(note, TextMeaning::Failure);
    }
    button1 = new QPushButton(this);
    button1->setObjectName("button1");
    button2 = new QPushButton(this);
    button2->setObjectName("button2");
    button3 = new QPushButton(this);
    button3->setObjectName("button3");
    connect(button1, &QPushButton::clicked, this, [this] { button1_Click(); });
    connect(button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(button3, &QPushButton::clicked, this, &QDialog::reject);
    button2->setDefault(true);
    // Buttons in a QDialog are auto-default unless told otherwise, and would take over the Enter
    // key from OK when focused.
    button1->setAutoDefault(false);
    button3->setAutoDefault(false);

    // Reading order: each group's picture, grid and selectors, the notes,
    // then the buttons.
    QWidget* previous = nullptr;
    // setTabOrder only links two widgets, so the lambda remembers the last one and the calls below
    // build one continuous chain.
    auto chain = [&previous](QWidget* w) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    };
    for (int g = 0; g < configGridMax; ++g) {
        chain(pictureBox[size_t(g)]);
        chain(dataGridView[size_t(g)]);
        for (int r = 0; r < configGridRows; ++r)
            chain(selector(g, r));
    }
    for (QWidget* w :
         {(QWidget*)textBox58, (QWidget*)textBox1, (QWidget*)button1, (QWidget*)button2, (QWidget*)button3})
        chain(w);

    busyWatch_ = new QTimer(this);
    // The state is polled five times a second, so the controls can lag behind a starting operation
    // by up to 200 ms. The click handlers therefore ask usb_send_idle() themselves.
    busyWatch_->setInterval(200);
    connect(busyWatch_, &QTimer::timeout, this, [this] { followMailbox(); });
}

void config2::showEvent(QShowEvent* e)
{
    // The filling must be done before the base class handles the show, so the dialog appears at
    // its final size. loaded_ keeps a later show of the same object from filling it again and
    // losing the fold state.
    if (!loaded_) config2_Load();
    QDialog::showEvent(e);
}

void config2::config2_Load()
{
    loaded_ = true;
    // Must agree with the expanded picture set for the groups below.
    sw_ = {true, true, true};
    const int lang = uiLanguage();
    setWindowTitle(title.text(lang));
    textBox58->setText(note1.text(lang));
    textBox1->setText(note2.text(lang));
    button1->setText(defaultsText.text(lang));
    button2->setText(okText.text(lang));
    button3->setText(cancelText.text(lang));

    // The name tables again: Read Config or a chip change may have come since.
    Set_Config_Load();
    editor_ = ConfigRegisterEditor(wusb);
    const int shown = editor_.gridCount();
    for (int g = 0; g < configGridMax; ++g) {
        QTableWidget* grid = dataGridView[size_t(g)];
        const bool on = g < shown;
        grid->setVisible(on);
        pictureBox[size_t(g)]->setVisible(on);
        // Zero rows remove the items of an unused grid, so selectorChosen must not reach into it;
        // its gridCount() check prevents that.
        grid->setRowCount(on ? configGridRows : 0);
        if (!on) continue;
        grid->setHorizontalHeaderLabels({"Bits", qs(editor_.heading(g)), qs(editor_.valueHeading(g))});
        for (int r = 0; r < configGridRows; ++r) {
            grid->setItem(r, 0, new QTableWidgetItem(qs(ConfigRegisterEditor::rowLabel(g, r))));
            grid->setItem(r, 1, new QTableWidgetItem(fromNarrow(editor_.bitName(g, r))));
            // The item has to exist before showSelectors runs, because selectorChosen writes into
            // it without a null check. The "0" is overwritten there.
            grid->setItem(r, 2, new QTableWidgetItem("0"));
        }
        pictureBox[size_t(g)]->setIcon(groupPicture(true));
        pictureBox[size_t(g)]->setAccessibleName(collapseName.text(lang) + QString(" %1").arg(g + 1));
    }
    hideSelectors();
    // Filling the selectors raises their change events; the editor records
    // them without touching a register.
    editor_.fill();
    // Between beginFill and endFill, selectorChosen skips its busy check, so the dialog shows the
    // right values even when opened during an operation.
    editor_.beginFill();
    showSelectors();
    editor_.endFill();
    button1->setEnabled(shown > 0);
    add_sub_disp();

    // Measured from the expanded layout, so the notes, the buttons and the dialog size stay put
    // when groups are folded. With no grids it is 10, which puts the notes at 22 and 48, the
    // buttons at 82 and the dialog height at 122.
    const int lastBottom = shown ? initialTops_[size_t(shown - 1)] + configGridExpanded : firstTop;
    textBox58->setGeometry(pictureLeft, lastBottom + 12, dialogWidth - 2 * pictureLeft, 22);
    textBox1->setGeometry(pictureLeft, lastBottom + 38, dialogWidth - 2 * pictureLeft, 22);
    const int buttonsTop = lastBottom + 72;
    button1->setGeometry(pictureLeft, buttonsTop, 120, 28);
    button2->setGeometry(dialogWidth - 2 * 100 - 20, buttonsTop, 100, 28);
    button3->setGeometry(dialogWidth - 100 - 10, buttonsTop, 100, 28);
    setFixedSize(dialogWidth, buttonsTop + 40);

    // Called once directly, so that the controls are right at once and not only after the first
    // timer tick.
    followMailbox();
    busyWatch_->start();
}

void config2::showSelectors()
{
    for (int g = 0; g < editor_.gridCount(); ++g) {
        for (int r = 0; r < configGridRows; ++r) {
            QComboBox* box = selector(g, r);
            const int want = editor_.selector(g, r);
            // setCurrentIndex signals only a real change, and that signal reaches selectorChosen.
            // When the index already fits, no signal comes, so the handler is called by hand.
            if (box->currentIndex() != want)
                box->setCurrentIndex(want);
            else
                selectorChosen(g, r, want); // the value column still needs it
        }
        showHeadings(g);
    }
}

void config2::showHeadings(int g)
{
    dataGridView[size_t(g)]->horizontalHeaderItem(2)->setText(qs(editor_.valueHeading(g)));
}

void config2::selectorChosen(int grid, int row, int index)
{
    // Index -1 is what a combo box reports when nothing is selected. It must not get through to
    // the cast to uint8_t below, where it would become 255.
    if (grid >= editor_.gridCount() || index < 0) return;
    if (!editor_.filling() && !usb_send_idle()) {
        // An operation owns the settings: put the bit back as it stands.
        QComboBox* box = selector(grid, row);
        // Without the blocker, putting the old index back would raise the change signal and enter
        // this method again.
        const QSignalBlocker hold(box);
        box->setCurrentIndex(editor_.selector(grid, row));
        return;
    }
    editor_.selectorChanged(grid, row, uint8_t(index));
    // During a fill the heading is left to showSelectors, which writes it once per grid after the
    // eight bits instead of after each bit.
    if (!editor_.filling()) showHeadings(grid);
    dataGridView[size_t(grid)]->item(row, 2)->setText(selector(grid, row)->currentText());
}

void config2::dataGridView_CellClick(int grid, int row)
{
    if (grid < 0 || grid >= editor_.gridCount() || row < 0 || row >= configGridRows) return;
    hideSelectors();
    // Each table keeps its own selection, so a click in one grid would leave the mark in another
    // standing. Clearing column 0 in the grids in use leaves a single marked row label.
    for (int g = 0; g < editor_.gridCount(); ++g) {
        QTableWidget* t = dataGridView[size_t(g)];
        for (int r = 0; r < t->rowCount(); ++r)
            if (QTableWidgetItem* it = t->item(r, 0)) it->setSelected(false);
    }
    dataGridView[size_t(grid)]->item(row, 0)->setSelected(true);
    selector(grid, row)->show();
    // The selectors are children of the dialog, not of the grid, so this one has to be lifted
    // above the table to be seen.
    selector(grid, row)->raise();
}

void config2::hideSelectors()
{
    for (QComboBox* box : comboBox)
        box->hide();
}

void config2::button1_Click()
{
    // The button may still be enabled just after an operation has started, until the next timer
    // tick disables it.
    if (!usb_send_idle()) return;
    editor_.defaults();
    // The registers already hold their defaults here. The fill only carries them to the widgets,
    // so it is bracketed as in config2_Load.
    editor_.beginFill();
    showSelectors();
    editor_.endFill();
    for (int g = 0; g < editor_.gridCount(); ++g)
        showHeadings(g);
}

void config2::pictureBox_Click(int grid)
{
    if (grid < 0 || grid >= editor_.gridCount()) return;
    sw_[size_t(grid)] = !sw_[size_t(grid)];
    const bool on = sw_[size_t(grid)];
    const int lang = uiLanguage();
    pictureBox[size_t(grid)]->setIcon(groupPicture(on));
    pictureBox[size_t(grid)]->setAccessibleName((on ? collapseName : expandName).text(lang) +
                                                QString(" %1").arg(grid + 1));
    // A selector left showing would float over a moved or folded grid.
    hideSelectors();
    add_sub_disp();
}

void config2::add_sub_disp()
{
    // Tops are computed afresh from the expanded layout each time, so repeated folding and
    // unfolding cannot make the groups drift.
    const std::array<int, configGridMax> tops = configGroupTops(initialTops_, sw_);
    for (int g = 0; g < configGridMax; ++g) {
        const int top = tops[size_t(g)];
        const int height = sw_[size_t(g)] ? configGridExpanded : configGridCollapsed;
        dataGridView[size_t(g)]->setGeometry(gridLeft, top, configGridWidth, height);
        pictureBox[size_t(g)]->setGeometry(pictureLeft, top + 3, 20, 18);
        // The left edge of the value column: 34 + 1 + 60 + 262 = 357. In the first group, when its
        // top is 10, row 0 gets its selector at 10 + 1 + 23 = 34 and row 2 at 74. Hidden selectors
        // are placed too, so showing one needs no further positioning.
        const int valueLeft = gridLeft + 1 + columnWidths[0] + columnWidths[1];
        for (int r = 0; r < configGridRows; ++r)
            selector(g, r)->setGeometry(valueLeft, top + 1 + headingHeight + r * rowHeight, columnWidths[2],
                                        rowHeight);
    }
}

void config2::followMailbox()
{
    // Only the selectors and the defaults button are locked. Rows can still be clicked, groups
    // folded and the dialog closed during an operation.
    const bool busy = !usb_send_idle();
    readOnly_ = busy;
    for (QComboBox* box : comboBox)
        box->setEnabled(!busy);
    button1->setEnabled(!busy && editor_.gridCount() > 0);
}

bool config2::eventFilter(QObject* o, QEvent* e)
{
    // Return or Enter on a grid's row opens that row's selector, as a click
    // does, and drops its list; it does not close the dialog through OK.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        for (int g = 0; g < editor_.gridCount(); ++g) {
            QTableWidget* grid = dataGridView[size_t(g)];
            if (o != grid || (key != Qt::Key_Return && key != Qt::Key_Enter)) continue;
            // currentRow() is -1 while the grid has no current cell; Enter then opens the first
            // row.
            const int row = grid->currentRow() < 0 ? 0 : grid->currentRow();
            // Has to come before dataGridView_CellClick: a change of row fires currentCellChanged,
            // which hides the selectors and would hide the one just shown.
            grid->setCurrentCell(row, 0);
            dataGridView_CellClick(g, row);
            QComboBox* box = selector(g, row);
            box->setFocus();
            // During an operation the selector appears but is disabled, so its list stays shut.
            if (box->isEnabled()) box->showPopup();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void config2::mousePressEvent(QMouseEvent* e)
{
    // Reached by presses that no child widget has taken, such as those on the empty area around
    // the grids.
    hideSelectors();
    QDialog::mousePressEvent(e);
}
