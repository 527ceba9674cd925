// SPDX-License-Identifier: GPL-3.0-or-later
// The reader fuzz as a stand-alone program for the address and undefined
// behaviour sanitizer build. Exit status 0 when every property held.
#include "hex_fuzz.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int iterations = argc > 1 ? std::atoi(argv[1]) : 20000;
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::string failure = runHexFuzz(seed, iterations / 3);
        if (!failure.empty()) {
            std::fprintf(stderr, "seed %u: %s\n", seed, failure.c_str());
            return 1;
        }
    }
    std::printf("%d mutated files read without fault\n", iterations);
    return 0;
}
