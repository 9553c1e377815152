// The settings window and Help in the main window's menus: Edit > Settings… (saving tells the session to
// redo its unit texts) and Help > Help. Called once by the executable after the window is built.
#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "ZAVHelp.h"
#include "ZAVLocalization.h"
#include "ZAVSettingController.h"
#include "app/session/ZAVController.h"
#include "app/ui/main/ZAVMainWindow.h"

void installSettingsParts(ZAVMainWindow& window) {
    auto* settings = new ZAVSettingController(&window);
    ZAVMainWindow* w = &window;
    QObject::connect(settings, &ZAVSettingController::applySetting, settings, [w] {
        if (ZAVController* c = w->controller()) {
            c->updateParamUnitString();
            c->setProxies(ZAVSessionProxies::fromSettings());
        }
    });
    QAction* open =
        window.menu(ZAVMainWindow::Menu::Edit)
            ->addAction(ZAVLocalization::localizedString("UI_EDITDIALOG_BUTTON_SETTINGS") + QStringLiteral("…"));
    open->setObjectName("settingsAction");
    open->setShortcut(QKeySequence::Preferences);
    QObject::connect(open, &QAction::triggered, settings, &ZAVSettingController::showWindow);

    QAction* help = window.menu(ZAVMainWindow::Menu::Help)->addAction(ZAVLocalization::localizedString("MENU_HELP"));
    help->setObjectName("helpAction");
    help->setShortcut(QKeySequence::HelpContents);
    QObject::connect(help, &QAction::triggered, w, [w] { ZAVHelp::menuHelpClicked(w); });
}
