/*
 * Builds the application's main frame: a column with the preview row on top and the transport bar
 * below, the menus, and empty slots that other parts fill later. The constructor makes the
 * transport bar before the menus, because menu actions are wired to click its buttons, and
 * disables the movie controls last, once both exist. Session calls are passed on to the delegate
 * and do nothing until setSession has supplied one. Resizing, screen changes and closing are
 * reported through stored callbacks, each of which may be unset.
 */
#include "ZAVMainWindow.h"

#include "ZAVAppDelegate.h"

#include "app/ui/common/ZAVUiArtwork.h"
#include "app/ui/common/ZAVUiStyle.h"
#include "app/ui/common/ZAVUiText.h"
#include "app/ui/views/ZAVPreviewArea.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Set by the constructor and cleared by the destructor; a window made later takes the pointer
// over.
ZAVMainWindow* gInstance = nullptr;

// Makes an icon-only button that Tab can reach but a mouse click does not focus, so clicking it
// leaves the keyboard focus where it was. `side` is the icon's width and height.
QToolButton* transportButton(QWidget* parent, ZAVUiArtwork::Picture picture, const char* key, int side) {
    auto* button = new QToolButton(parent);
    button->setIcon(ZAVUiArtwork::icon(picture));
    button->setIconSize(QSize(side, side));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    ZAVUiText::nameControl(button, key);
    return button;
}

}  // namespace

ZAVMainWindow::ZAVMainWindow(QWidget* parent) : QMainWindow(parent) {
    gInstance = this;
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(ZAVUiText::applicationName());
    setWindowIcon(ZAVUiArtwork::applicationIconSet());
    setMinimumSize(880, 482);
    resize(1180, 760);

    auto* central = new QWidget(this);
    column_ = new QVBoxLayout(central);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    middleRow_ = new QHBoxLayout;
    middleRow_->setContentsMargins(0, 0, 0, 0);
    middleRow_->setSpacing(0);
    preview_ = new ZAVPreviewArea(central);
    preview_->setAccessibleName(ZAVUiText::text("MAIN_MOVIES_CPT"));
    // Stretch 1 gives the preview the spare width; side and right panels are later inserted around
    // it with stretch 0.
    middleRow_->addWidget(preview_, 1);
    column_->addLayout(middleRow_, 1);
    column_->addWidget(buildTransportBar());
    setCentralWidget(central);
    buildMenus();
    // No movies yet: play and export start disabled, while Open, Quit, sound and volume stay
    // usable.
    setMoviesOpen(false);
}

ZAVMainWindow::~ZAVMainWindow() {
    // Clears the pointer only if it still names this window, so a newer window's registration
    // survives the end of an older one.
    if (gInstance == this) gInstance = nullptr;
}

ZAVMainWindow* ZAVMainWindow::instance() { return gInstance; }

// From left to right: play, the left group, a stretch, the right group, sound, volume, export. The
// two groups are nested rows, so widgets added later find their place without any index into the
// outer row.
QWidget* ZAVMainWindow::buildTransportBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("transportBar"));
    // A plain child widget paints no background of its own; this makes it fill itself with the
    // Window colour set below.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, ZAVUiStyle::panelBackground());
    bar->setPalette(pal);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(8);

    playPause_ = transportButton(bar, ZAVUiArtwork::Picture::Play, "PLAY_BTN", 30);
    playPause_->setObjectName(QStringLiteral("playPauseButton"));
    transportLeft_ = new QHBoxLayout;
    transportLeft_->setSpacing(8);
    row->addWidget(playPause_);
    row->addLayout(transportLeft_);
    row->addStretch(1);

    transportRight_ = new QHBoxLayout;
    transportRight_->setSpacing(8);
    row->addLayout(transportRight_);

    sound_ = transportButton(bar, ZAVUiArtwork::Picture::SoundOn, "AUDIO_BTN", 22);
    sound_->setObjectName(QStringLiteral("soundButton"));
    // The button holds no checked state: showMuted tells the two states apart by swapping the
    // icon.
    sound_->setCheckable(false);
    row->addWidget(sound_);
    volume_ = new QSlider(Qt::Horizontal, bar);
    volume_->setObjectName(QStringLiteral("volumeSlider"));
    volume_->setRange(0, 100);
    volume_->setValue(100);
    volume_->setFixedWidth(110);
    volume_->setFocusPolicy(Qt::TabFocus);
    ZAVUiText::nameControl(volume_, "MAIN_VOLUME_CPT");
    row->addWidget(volume_);
    row->addSpacing(10);

    export_ = new QToolButton(bar);
    export_->setObjectName(QStringLiteral("exportButton"));
    // Tinted with the same colour as the button's text, #1c1d21 in the style sheet below.
    export_->setIcon(ZAVUiArtwork::icon(ZAVUiArtwork::Picture::Export, QColor(0x1c, 0x1d, 0x21)));
    export_->setIconSize(QSize(18, 18));
    export_->setText(ZAVUiText::text("MAIN_EXPORT_BTN"));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    export_->setFocusPolicy(Qt::TabFocus);
    // %1 is the accent colour and %2 the hover colour, the accent made 12% brighter by
    // lighter(112).
    export_->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: %1; color: #1c1d21; font-weight: 600; border-radius: 5px; padding: 5px 14px; }"
            "QToolButton:hover { background: %2; }"
            "QToolButton:disabled { background: #4a4d55; color: #8a8e96; }")
            .arg(ZAVUiStyle::accent().name(), ZAVUiStyle::accent().lighter(112).name()));
    ZAVUiText::nameControl(export_, "MAIN_EXPORT_BTN");
    row->addWidget(export_);
    return bar;
}

void ZAVMainWindow::buildMenus() {
    // The order must match the Menu enum, because menu() uses the enumerator as an index:
    // Menu::Playback is 3, the fourth title here.
    const char* titles[] = {"MENU_FILE", "MENU_EDIT", "MENU_VIEW", "MENU_PLAYBACK", "MENU_HELP_TITLE"};
    for (const char* title : titles) menus_.push_back(menuBar()->addMenu(ZAVUiText::text(title)));

    QMenu* file = menu(Menu::File);
    openAction_ = file->addAction(ZAVUiArtwork::icon(ZAVUiArtwork::Picture::Open), ZAVUiText::text("MENU_OPEN"));
    openAction_->setShortcut(QKeySequence::Open);
    exportAction_ = file->addAction(ZAVUiText::text("MENU_EXPORT"));
    exportAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    file->addSeparator();
    quitAction_ = file->addAction(ZAVUiText::text("MENU_QUIT"));
    quitAction_->setShortcut(QKeySequence::Quit);
    // Quit closes the window instead of ending the application directly, so that closeEvent runs
    // and the closing callback is told.
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);

    QMenu* playback = menu(Menu::Playback);
    playPauseAction_ = playback->addAction(ZAVUiText::text("MENU_PLAY_PAUSE"));
    playPauseAction_->setShortcut(QKeySequence(Qt::Key_Space));
    // The application context lets Space work from the application's other windows too. While
    // setMoviesOpen(false) keeps the action disabled, the shortcut does nothing.
    playPauseAction_->setShortcutContext(Qt::ApplicationShortcut);
    addAction(playPauseAction_);
    // Menu items click the buttons, so both ways run the same handlers, and a disabled button
    // ignores the click.
    connect(exportAction_, &QAction::triggered, export_, &QToolButton::click);
    connect(playPauseAction_, &QAction::triggered, playPause_, &QToolButton::click);
}

QMenu* ZAVMainWindow::menu(Menu which) const { return menus_[static_cast<std::size_t>(which)]; }

// Swaps the widget held in `slot`, which refers to the member itself, so the getters return the
// new one at once. A null widget just empties the slot.
void ZAVMainWindow::replaceSlot(QWidget*& slot, QWidget* widget, QBoxLayout* layout, int position) {
    if (slot) {
        layout->removeWidget(slot);
        slot->hide();
        // Deleted only when control is back in the event loop, so a panel can be replaced from
        // within one of its own signal handlers.
        slot->deleteLater();
    }
    slot = widget;
    if (!widget) return;
    widget->setParent(centralWidget());
    layout->insertWidget(position, widget);
    // Changing a widget's parent hides it, so it has to be shown again.
    widget->show();
}

// position -1: at the end.
void ZAVMainWindow::setTimelineArea(QWidget* area) { replaceSlot(timelineArea_, area, column_, -1); }

void ZAVMainWindow::setRightPanel(QWidget* panel) { replaceSlot(rightPanel_, panel, middleRow_, -1); }

// Position 0 comes before the preview, whether or not a right panel is already in the row.
void ZAVMainWindow::setSidePanel(QWidget* panel) { replaceSlot(sidePanel_, panel, middleRow_, 0); }

// Within a group the widgets stand in the order of the calls, so the order in which parts install
// decides the layout.
void ZAVMainWindow::addTransportWidget(QWidget* widget, Side side) {
    (side == Side::Left ? transportLeft_ : transportRight_)->addWidget(widget);
}

// Without a delegate the listener is dropped, not kept for later: setSession has to come first.
void ZAVMainWindow::addSessionListener(ZAVControllerListener* listener) {
    if (delegate_) delegate_->addSessionListener(listener);
}

void ZAVMainWindow::removeSessionListener(ZAVControllerListener* listener) {
    if (delegate_) delegate_->removeSessionListener(listener);
}

void ZAVMainWindow::setExportChoices(std::function<ZAVExportChoices()> choices) {
    if (delegate_) delegate_->setExportChoices(std::move(choices));
}

// Icon and name tell what the next press will do, not the present state. This changes the display
// only and does not start or stop playback.
void ZAVMainWindow::showPlaying(bool playing) {
    playPause_->setIcon(ZAVUiArtwork::icon(playing ? ZAVUiArtwork::Picture::Pause : ZAVUiArtwork::Picture::Play));
    ZAVUiText::nameControl(playPause_, playing ? "PAUSE_BTN" : "PLAY_BTN");
}

void ZAVMainWindow::showMuted(bool muted) {
    sound_->setIcon(ZAVUiArtwork::icon(muted ? ZAVUiArtwork::Picture::SoundMuted : ZAVUiArtwork::Picture::SoundOn));
}

// A button and its menu action are switched together: the action only clicks the button, so
// enabling it alone would give a menu item without effect.
void ZAVMainWindow::setMoviesOpen(bool open) {
    playPause_->setEnabled(open);
    export_->setEnabled(open);
    exportAction_->setEnabled(open);
    playPauseAction_->setEnabled(open);
}

void ZAVMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (resized_) resized_();
}

void ZAVMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The native window may not exist before the first show, so the screen signal is connected
    // here, and the flag keeps later shows from connecting it again. The lambda looks up
    // screenChanged_ when the signal comes, so the callback may be set or replaced afterwards.
    if (!screenHooked_ && windowHandle()) {
        screenHooked_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) {
            if (screenChanged_) screenChanged_();
        });
    }
}

void ZAVMainWindow::closeEvent(QCloseEvent* event) {
    // Told before anything else, while the views still exist; the queued quit below runs only
    // after this event has been handled.
    if (closing_) closing_();
    QMainWindow::closeEvent(event);
    // Closing the main window quits, even with the map or another tool window still open.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}
