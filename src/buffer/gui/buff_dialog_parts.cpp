// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/buff_dialog_parts.h"
#include "ui/colours.h"

#include "ui/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Builds shared widgets with the given object names and connects no signals. The caller gets both
// buttons through the references, connects them itself and must add the parentless row to a layout
// of its own.
QHBoxLayout* okCancelRow(QWidget* parent, QPushButton*& ok, const char* okName, QPushButton*& cancel,
                         const char* cancelName)
{
    auto* row = new QHBoxLayout;
    ok = new QPushButton(L({"OK", "确定"}), parent);
    ok->setObjectName(okName);
    ok->setDefault(true);
    cancel = new QPushButton(L({"Cancel", "取消"}), parent);
    cancel->setObjectName(cancelName);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QLabel* refusalLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    colourText(l, TextMeaning::Failure);
    return l;
}
