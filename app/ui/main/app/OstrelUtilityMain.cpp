// OstrelUtility: the window. Started as `OstrelUtility --f MOVIE [--f MOVIE ...]` by the host, or as
// `OstrelUtility --open MOVIE...` by the desktop's file manager (the desktop entry), which is turned into the
// host's form before anything reads the arguments. For trying it out and for the benchmarks,
// `--segment KIND:START-END[:RATES]` (as `ostrel` takes it) puts segments on the timeline and `--play`
// starts playing once the movies are open; the host's argument walk ignores both.
#include "app/ui/common/ZAVUiArtwork.h"
#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/main/ZAVWindowParts.h"

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

namespace {

// "--open A B" (the desktop entry's %F) becomes "--f A --f B"; any other command line is kept as it is.
std::vector<std::string> hostArguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() < 2 || arguments[1] != "--open") return arguments;
    std::vector<std::string> host{arguments[0]};
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        host.push_back("--f");
        host.push_back(arguments[i]);
    }
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = hostArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OstrelUtility"));
    QApplication::setDesktopFileName(QStringLiteral("ostrel-utility"));
    QApplication::setWindowIcon(ZAVUiArtwork::applicationIconSet());
    ZAVUiStyle::apply(app);

    ZAVMainWindow window;
    ZAVAppDelegate delegate(window);
    ZAVAppDelegate::LaunchOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--segment" && i + 1 < arguments.size())
            options.segments.push_back(arguments[++i]);
        else if (arguments[i] == "--play")
            options.play = true;
    }
    delegate.setLaunchOptions(options);
    ZAVInstallWindowParts(window);
    // The window comes forward once the movies' sound is extracted (or the alert says there is no movie).
    QTimer::singleShot(0, &delegate, [&] { delegate.applicationDidFinishLaunching(arguments); });
    return app.exec();
}
