// The program's entry: start-up steps in the order of the application shell. Steps whose
// parts are not built yet are named in one line and the program ends.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include "uAppConstants.h"
#include "uUtils.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const QString text = Constants()->GetFullProductName() + u' ' + GetFileVersionStr(QString(), true);
            std::printf("%s\n", text.toUtf8().constData());
            return 0;
        }
    }
    QApplication app(argc, argv);
    // the program's own folders (data, configuration) carry the product's name
    QCoreApplication::setApplicationName(Constants()->GetFullProductName());
    QTextStream(stdout) << "Brisklane: the main window is not built yet.\n";
    return 0;
}
