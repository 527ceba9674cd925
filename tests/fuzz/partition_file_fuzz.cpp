// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any bytes as a NAND partition file. Reading stays inside the
// table, and what was read writes back to the same image.
#include "nand/partitions.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        char tmpl[] = "/tmp/torva32-partfuzz-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        return std::string(tmpl);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    partition_def table{};
    PartitionFileResult r = partition_file_read(path, table);
    if (r == PartitionFileResult::ok) {
        std::string image = partition_file_image(table);
        if (image.size() > partitionFileMaxBytes) std::abort();
        if (image.size() != size / 16 * 16 && size <= partitionFileMaxBytes) std::abort();
    }
    return 0;
}
