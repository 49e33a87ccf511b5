// The program's entry: start-up steps in the order of the application shell. Steps whose
// parts are not built yet are named in one line and the program ends.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include "BlVersion.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %d.%d.%d.%d\n", BL_PRODUCT_NAME, BL_VERSION_MAJOR, BL_VERSION_MINOR,
                        BL_VERSION_RELEASE, BL_VERSION_BUILD);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QTextStream(stdout) << "Brisklane: the main window is not built yet.\n";
    return 0;
}
