/* A plain C host without Qt: loads Number.so, finds 获取试听学员 by its GBK name and calls
 * it with GBK texts. Usage: CHost LIBRARY DBPATH PASSWORD. Prints one count per call: the
 * database, the database again, a missing file, a wrong password, the database. Exits 5 when
 * loading Number.so, which opens no window, brought a Qt GUI library into the host. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*TrialCount)(const char *, const char *);

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    /* 获取试听学员 in GBK */
    TrialCount count = (TrialCount)dlsym(lib, "\xbb\xf1\xc8\xa1\xca\xd4\xcc\xfd\xd1\xa7\xd4\xb1");
    if (!count)
        return 4;
    printf("%d\n", (int)count(argv[2], argv[3]));
    printf("%d\n", (int)count(argv[2], argv[3]));
    printf("%d\n", (int)count("/nonexistent/data.mdb", argv[3]));
    printf("%d\n", (int)count(argv[2], "wrong password"));
    printf("%d\n", (int)count(argv[2], argv[3]));
    fflush(stdout);
    static const char *const gui[] = {"libQt6Widgets.so.6", "libQt6Gui.so.6"};
    for (unsigned i = 0; i < sizeof gui / sizeof gui[0]; ++i)
        if (dlopen(gui[i], RTLD_LAZY | RTLD_NOLOAD)) {
            fprintf(stderr, "%s was loaded with Number.so\n", gui[i]);
            return 5;
        }
    dlclose(lib);
    return 0;
}
