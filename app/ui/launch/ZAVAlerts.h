// The application's modal alerts: warning style, titled and headed with the application's name, the
// informative text and button caption already looked up in the localization table.
//
// Threading: main thread only.
#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace ZAVAlerts {

// One-button warning; returns when dismissed.
void showWarning(QWidget* parent, const QString& informativeText, const QString& buttonText);
// One-button information (the export's success).
void showInformation(QWidget* parent, const QString& messageText, const QString& informativeText);
// "YES_BTN" / "NO_BTN" question; true for yes.
[[nodiscard]] bool askYesNo(QWidget* parent, const QString& question);

// The boxes the calls above show, made but not shown: the documentation's pictures are taken of these.
std::unique_ptr<QMessageBox> makeWarning(QWidget* parent, const QString& informativeText, const QString& buttonText);
std::unique_ptr<QMessageBox> makeInformation(QWidget* parent, const QString& messageText,
                                             const QString& informativeText);

}  // namespace ZAVAlerts
