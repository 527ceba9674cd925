// SPDX-License-Identifier: GPL-3.0-or-later
#include "nand/gui/Nand_Add.h"

#include "common/gbk.h"

#include <QLineEdit>

namespace {
// Gives the shared partition entry dialog its title, upper-casing while typing, and a store step
// that appends the typed values to the table.
const NandText title{"Partition Table New", "分区表 新建"};
} // namespace

Nand_Add::Nand_Add(QWidget* parent) : PartitionEntryDialog(parent, "Nand_Add", title)
{
    for (QLineEdit* box : {textBox1, textBox2, textBox3}) {
        connect(box, &QLineEdit::textEdited, box, [box](const QString& typed) {
            const QString upper = QString::fromStdString(aA_str(typed.toStdString()));
            if (upper == typed) return;
            // setText puts the cursor at the end, hence the saved position; it emits no
            // textEdited, so the handler isn't re-entered.
            const int cursor = box->cursorPosition();
            box->setText(upper);
            box->setCursorPosition(cursor);
        });
    }
}

PartitionCheck Nand_Add::store(partition_def& table)
{
    return partition_add(table, input());
}
