// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Partition Table Edit": changes the selected partition entry (nand_sel_num).
// With no entry selected it closes as soon as it is shown.
#include "nand/gui/partition_entry.h"

class Nand_Edit : public PartitionEntryDialog {
    Q_OBJECT
  public:
    explicit Nand_Edit(QWidget* parent = nullptr);
    int exec() override;

  protected:
    PartitionCheck store(partition_def& table) override;
};
