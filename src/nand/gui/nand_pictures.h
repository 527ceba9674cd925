// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the NAND options dialog, painted by the program: the icons of
// the partition buttons and the two help pages (skip-bad-block programming
// and the other options).
#include <QIcon>
#include <QWidget>

enum class PartitionIcon { add, edit, remove, open, save };
QIcon partitionIcon(PartitionIcon kind);

class NandHelpPicture : public QWidget {
    Q_OBJECT
  public:
    enum class Page { skipBadBlocks, otherOptions };
    NandHelpPicture(Page page, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {400, 470}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void paintSkipBadBlocks(QPainter& p);
    void paintOtherOptions(QPainter& p);
    Page page_;
};
