// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/buddy_label.h"

#include <QLabel>

QLabel* buddyLabel(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    // "Erase && Blank Check Area:" is read as "Erase & Blank Check Area".
    QString name = text;
    name.replace("&&", "&");
    if (name.endsWith(':')) name.chop(1);
    buddy->setAccessibleName(name.trimmed());
    return l;
}
