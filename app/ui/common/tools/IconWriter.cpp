// Writes the application icon into an icon theme folder: <dir>/<n>x<n>/apps/ostrel-utility.png per size.
#include "app/ui/common/ZAVUiArtwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// Needs a folder and at least one size. Returns 2 for wrong usage and 1 at the first size that
// cannot be written, leaving the later ones undone.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ostrel_icon_writer DIR SIZE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi() gives 0 for text that is not a number, so such arguments are skipped without an
        // error.
        if (size <= 0) continue;
        // %2 occurs twice and one arg() fills both: size 48 gives DIR/48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) ||
            !ZAVUiArtwork::applicationIcon(size).save(folder + QStringLiteral("/ostrel-utility.png"))) {
            std::fprintf(stderr, "ostrel_icon_writer: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
