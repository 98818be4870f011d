// Loads Registration.so as a host would, twice, and exits: the exit releases the library's
// voice. Exit code 0 when the export was found both times.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv) {
    if (argc < 2)
        return 2;
    for (int round = 0; round < 2; ++round) {
        void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 3;
        }
        if (!dlsym(lib, "\xc7\xa9\xb5\xbd"))
            return 4;
        dlclose(lib);
    }
    return 0;
}
