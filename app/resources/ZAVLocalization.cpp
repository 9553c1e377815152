/*
 * Turns text keys into the English words shown in windows, menus and on the overlays. One constant
 * table, built at the first lookup, holds all the pairs; localizedString() reads it and hands back
 * the key itself on a miss, while hasKey() tells whether an entry exists. Neither function changes
 * the table, so lookups may come in any order and from several threads at once. Texts are returned
 * exactly as stored: filling in numbers or names is left to the caller.
 */
#include "ZAVLocalization.h"

#include <QHash>

namespace {

// Several texts carry marks that must survive an edit. %1 and %2 are places for QString::arg, so
// "Making proxy %1 %" with 45 becomes "Making proxy 45 %", the last sign being plain text. An
// ampersand in a menu text marks the shortcut letter, as F in "&File", and two entries of one menu
// should not share a letter. The texts ending in a space, such as "The movie was saved to ", are
// first halves that something is joined to; without the space the words would run together.
const QHash<QString, QString>& englishTable() {
    static const QHash<QString, QString> table = {
        // Overlay captions and units.
        {"SPEED_CPT", "Speed"},
        {"AVERAGE_SPEED_CPT", "Average Speed"},
        {"DISTANCE_CPT", "Distance"},
        {"CLOCK_CPT", "Clock"},
        {"DURATION_CPT", "Elapsed Time"},
        {"TOTAL_TIME_CPT", "Total Time"},
        {"DATE_CPT", "Date"},
        {"MAP_CPT", "Map"},
        {"SPEED_KMH_UNIT_CPT", "km/h"},
        {"SPEED_MPH_UNIT_CPT", "mph"},
        {"DISTANCE_KM_UNIT_CPT", "km"},
        {"DISTANCE_MILE_UNIT_CPT", "mi"},
        // Buttons.
        {"OK_BTN", "OK"},
        {"YES_BTN", "Yes"},
        {"NO_BTN", "No"},
        {"CANCEL_BTN", "Cancel"},
        {"PLAY_BTN", "Play"},
        {"PAUSE_BTN", "Pause"},
        {"REVERSE_BTN", "Reverse"},
        {"AUDIO_BTN", "Audio"},
        {"TRACK_CAPTION_BTN", "Track"},
        // Editing window.
        {"EDITDIALOG_BUTTON_PLAYBACKPOINT", "Playback Point"},
        {"EDITDIALOG_BUTTON_IN_POINT", "In Point"},
        {"EDITDIALOG_BUTTON_OUT_POINT", "Out Point"},
        {"EDITDIALOG_BUTTON_LAYOUT", "Layout"},
        {"EDITDIALOG_ADDSLOWSCENE", "Add Slow/Fast Scene"},
        {"EDITDIALOG_DELETESLOWSCENE", "Delete Scene"},
        {"EDITDIALOG_ADJUSTINPOINT", "Adjust In Point"},
        {"EDITDIALOG_ADJUSTOUTPOINT", "Adjust Out Point"},
        {"EDITDIALOG_LAYOUTCHANGEDESCRIPTION", "Drag a movie onto another to swap their places."},
        {"EDITDIALOG_DESCRIPTIONABOUTVIDEOWITHTRACKINGINFO",
         "Speed, distance and the map are shown for movies recorded with GPS tracking."},
        {"ONE_MOVIE_GPS_CPT", "GPS Overlays"},
        {"UI_EDITDIALOG_BUTTON_SETTINGS", "Settings"},
        {"UI_EDITDIALOG_ADDREVERSESCENE", "Add Reverse Scene"},
        // Settings window.
        {"UI_SETTINGDIALOG_SPEEDFORMAT", "Speed unit"},
        {"UI_SETTINGDIALOG_SPEEDFORMAT_KMPH", "km/h"},
        {"UI_SETTINGDIALOG_SPEEDFORMAT_MPH", "mph"},
        {"UI_SETTINGDIALOG_SAVEFORMAT", "Export format"},
        {"MPEG4_AVC_TYPE", "MPEG-4 AVC/H.264"},
        {"APPLY", "Apply"},
        // Timeline and editing panel: names for controls that carry no caption of their own.
        {"EDITDIALOG_TIMELINE", "Timeline"},
        {"EDITDIALOG_RATE", "Playback Speed"},
        {"EDITDIALOG_RATE_SPEED", "Speed"},
        {"EDITDIALOG_RATE_REVERSE", "Reverse"},
        {"EDITDIALOG_ONE_FRAME_EARLIER", "one frame earlier"},
        {"EDITDIALOG_ONE_FRAME_LATER", "one frame later"},
        {"EDITDIALOG_TIME_HOURS", "hours"},
        {"EDITDIALOG_TIME_MINUTES", "minutes"},
        {"EDITDIALOG_TIME_SECONDS", "seconds"},
        {"EDITDIALOG_TIME_FRAMES", "frames"},
        {"EDITDIALOG_ELAPSED_TIME", "Elapsed Time"},
        {"EDITDIALOG_TOTAL_TIME", "Total Time"},
        {"SETTING_SAVE_FAILED_MSG", "The settings could not be saved."},
        {"MENU_HELP", "OstrelUtility Help"},
        {"HELP_OPEN_FAILED_MSG", "No web browser could open the help page. Its address is:"},
        // Start-point dialog and progress.
        {"PLAYPOSITIONDIALOG_TITLE", "Synchronize Playback"},
        {"PLAYPOSITIONDIALOG_DESCRIPTION", "Line the movies up by their sound?"},
        {"PLAYPOSITIONDIALOG_RADIO_TITLE", "Search range"},
        {"PLAYPOSITIONDIALOG_RADIO_START", "Start together"},
        {"PLAYPOSITIONDIALOG_RADIO_0", "Do not synchronize"},
        {"PLAYPOSITIONDIALOG_RADIO_1MIN", "First minute"},
        {"PLAYPOSITIONDIALOG_RADIO_5MIN", "First five minutes"},
        {"PLAYPOSITIONDIALOG_RADIO_ALL", "Whole movie"},
        {"PLAYPOSITIONDIALOG_PROGRESS", "Matching sound…"},
        {"PLAYPOSITIONDIALOG_PERCENT", "Percent matched"},
        {"SOUND_MATCHING_PRG", "Sound Matching"},
        {"MESSAGE_CANCEL_SOUND_MATCHING", "Stop sound matching?"},
        {"LAUNCHDIALOG_WAITFORLAUNCH", "Preparing the movies…"},
        // Main window: menus, the transport bar's uncaptioned controls, the Open panel.
        {"MENU_FILE", "&File"},
        {"MENU_EDIT", "&Edit"},
        {"MENU_VIEW", "&View"},
        {"MENU_PLAYBACK", "&Playback"},
        {"MENU_HELP_TITLE", "&Help"},
        {"MENU_OPEN", "&Open Movies…"},
        {"MENU_IMPORT_CAMERA", "&Import from Camera…"},
        {"NO_GPS_NOTE_CPT", "No GPS overlays:"},
        {"NO_GPS_MOVIE_CPT", "Movie %1:"},
        {"IMPORT_WINDOW_TITLE", "Import from Camera"},
        {"IMPORT_CHOOSE_CARD_MSG", "Choose the camera's card (or a copy of it)."},
        {"IMPORT_CHOOSE_DESTINATION_MSG", "Choose the folder to import the movies into."},
        {"IMPORT_PROGRESS_MSG", "Copying the movies and their GPS logs…"},
        {"IMPORT_DONE_MSG", "%1 movie(s) imported, %2 with a GPS log."},
        {"IMPORT_SKIPPED_MSG", "%1 file(s) were not imported:"},
        {"IMPORT_FAILED_MSG", "The import could not be done."},
        {"IMPORT_OPEN_QUESTION", "Open the imported movies now?"},
        {"MENU_EXPORT", "&Export Movie…"},
        {"MENU_QUIT", "&Quit"},
        {"MENU_PLAY_PAUSE", "Play / Pause"},
        {"MAIN_MOVIES_CPT", "Movies"},
        {"MAIN_VOLUME_CPT", "Volume"},
        {"MAIN_EXPORT_BTN", "Export"},
        {"OPENPANEL_TITLE", "Select movie contents."},
        {"OPENPANEL_PROMPT", "Select"},
        {"OPENPANEL_FILTER", "MP4 movies (*.mp4 *.MP4)"},
        // Export.
        {"SAVING_PRG", "Exporting…"},
        {"SAVE_COMPLETE", "The movie was exported."},
        {"SAVE_COMPLETE_TARGET_01", "The movie was saved to "},
        {"SAVE_COMPLETE_TARGET_02", "."},
        {"FILE_TARGET_01", "File: "},
        {"FILE_TARGET_02", ""},
        {"CONFIRM_ABORT_EXPORT_MSG", "Stop the export? The movie made so far is discarded."},
        {"REQUIRE_TIME_MSG", "Exporting the movie takes a while. You can cancel it at any time."},
        // Conversion and opening failures.
        {"CONVERT_GENERAL_ERR", "The sound of the movie could not be converted."},
        {"CONVERT_DISK_FULL_ERR", "There is not enough free disk space."},
        {"CONVERT_CANNOT_WRITE_ERR", "The file could not be written."},
        {"ONE_CONTENT_NO_SUPPORT_MSG", "This movie is not supported."},
        {"BOTH_CONTENT_NO_SUPPORT_MSG", "These movies are not supported."},
        {"SOME_MODULE_LOST_MSG", "A part of the application is missing. Please install it again."},
        // The multi-view editing controls of the right panel and their windows.
        {"THEME_CPT", "Overlay Theme"},
        {"TITLE_CPT", "Title"},
        {"TITLE_PLACEHOLDER_CPT", "Type a title for the movie"},
        {"TITLE_CLEAR_BTN", "Clear title"},
        {"DISPLAY_GPS_CHECKBOX", "Show GPS data"},
        {"GPS_MOVIE_CPT", "GPS log"},
        {"SOUND_MOVIE_CPT", "Sound"},
        {"MOVIE_NUMBER_CPT", "Movie %1"},
        {"NO_GPS_BTN", "None"},
        {"SWAP_BTN", "Swap"},
        {"SWAP_BTN_TOOLTIP", "Exchange the places of the first two movies"},
        {"MAP_WINDOW_CPT", "Track Map"},
        {"LAYOUT_CHOOSER_CPT", "Layout Chooser"},
        {"LAYOUT_MOVIE_PICTURE_CPT", "Movie %1 picture"},
        {"LAYOUT_MOVIE_GPS_BTN", "Movie %1 GPS log"},
        {"LAYOUT_MOVIE_SOUND_BTN", "Movie %1 sound"},
        {"LAYOUT_MOVIE_REVERSE_BTN", "Movie %1 reverse"},
        // The preview's proxies (small copies that play smoothly), on each movie's view and in the settings.
        {"PREVIEW_PROXY_MAKING", "Making proxy %1 %"},
        {"PREVIEW_PROXY_WAITING", "Proxy waiting"},
        {"PREVIEW_TOO_SLOW", "Too heavy to preview smoothly on this computer"},
        {"PREVIEW_TOO_SLOW_MAKING", "Pictures are skipped until its proxy is ready (%1 %)"},
        {"PREVIEW_TOO_SLOW_WAITING", "Pictures are skipped until its proxy is ready"},
        {"PREVIEW_TOO_SLOW_READY", "Its proxy is ready: smooth from the next seek"},
        {"PREVIEW_TOO_SLOW_FAILED", "Pictures are skipped: its proxy could not be made"},
        {"PREVIEW_TOO_SLOW_PROXIES_OFF", "Pictures are skipped. Turn proxies on in Settings for a smooth preview"},
        {"UI_SETTINGDIALOG_PREVIEW", "Preview"},
        {"UI_SETTINGDIALOG_PROXY_ON", "Make proxies for a smooth preview"},
        {"UI_SETTINGDIALOG_PROXY_NOTE",
         "Small copies of the open movies are made in the background and played instead of them. The export always "
         "uses the original movies."},
        {"UI_SETTINGDIALOG_PROXY_LIMIT", "Space for proxies"},
    };
    // The table lives until the process ends, so the reference stays valid for every caller. Being
    // a local static, it is also ready for code that asks during the start-up of other static
    // objects. A key entered twice would not be reported: QHash keeps one value per key, so look
    // for an existing entry before adding one. Two keys may share a text, as DURATION_CPT and
    // EDITDIALOG_ELAPSED_TIME do with "Elapsed Time"; a change of wording then has to be made in
    // both.
    return table;
}

}  // namespace

namespace ZAVLocalization {

// Keys are compared exactly, including case: "APPLY" gives "Apply", whereas "Apply" is no key and
// comes back unchanged. The result is a QString of the caller's own, so changing it, for instance
// by filling in a placeholder, leaves the table as it was.
QString localizedString(const QString& key) {
    const auto& table = englishTable();
    // constFind() does the search once and never adds an entry, so a wrong key leaves no trace in
    // the table.
    auto it = table.constFind(key);
    // A miss is neither logged nor treated as an error; the key appears on screen where the text
    // should be, which makes a forgotten entry easy to spot. The end iterator must be ruled out
    // before value() is read, since it points at no entry.
    return it == table.constEnd() ? key : it.value();
}

// Since localizedString() answers a miss with the key, its result alone is a poor test for a
// missing text. This asks the table directly and suits a check that every key in use has an entry.
// It follows the same exact, case-sensitive match, so a true here means localizedString() returns
// the stored text.
bool hasKey(const QString& key) { return englishTable().contains(key); }

}  // namespace ZAVLocalization
