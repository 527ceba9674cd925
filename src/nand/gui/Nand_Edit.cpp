// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/gui/Nand_Edit.h"

#include "common/wusb.h"

#include <QLineEdit>

namespace {
// Fills the shared partition entry dialog with the entry that nand_sel_num names and stores the
// changed values back to that same entry.
const NandText title{"Partition Table Edit", "分区表 编辑"};
} // namespace

Nand_Edit::Nand_Edit(QWidget* parent) : PartitionEntryDialog(parent, "Nand_Edit", title)
{
    const partition_def table = nand_part_table(wusb);
    if (!partition_selection_valid(table, nand_sel_num)) return;
    // nand_sel_num counts from 1, so selection 3 reads index 2; the check above keeps 0 from
    // becoming -1.
    const int i = nand_sel_num - 1;
    textBox1->setText(QString::number(uint32_t(table.partStart[i])));
    textBox2->setText(QString::number(uint32_t(table.partLast[i])));
    textBox3->setText(QString::number(uint32_t(table.partUsed[i])));
}

int Nand_Edit::exec()
{
    if (!partition_selection_valid(nand_part_table(wusb), nand_sel_num)) return QDialog::Rejected;
    return PartitionEntryDialog::exec();
}

PartitionCheck Nand_Edit::store(partition_def& table)
{
    return partition_edit(table, nand_sel_num, input());
}
