// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Partition Table New": appends an entry to the partition table. Its boxes
// turn lower-case letters into capitals as the user types.
#include "nand/gui/partition_entry.h"

class Nand_Add : public PartitionEntryDialog {
    Q_OBJECT
  public:
    explicit Nand_Add(QWidget* parent = nullptr);

  protected:
    PartitionCheck store(partition_def& table) override;
};
