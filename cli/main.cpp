// torva32-cli: command-line front end on the same core as the window program.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
        std::puts("torva32-cli 4.47");
        return 0;
    }
    std::fprintf(stderr, "usage: torva32-cli [options] COMMAND [ARGS]\n"
                         "The commands arrive with the operation engine; try --version.\n");
    return 2;
}
