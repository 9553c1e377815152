/*
 * Builds the message boxes and runs them modally. dress() gives each box the shared title, icon
 * and modality; the make functions add texts and a single button, and the show functions run what
 * those return. askYesNo() builds its own box because it has to compare the clicked button
 * afterwards.
 */
#include "ZAVAlerts.h"

#include "app/ui/common/ZAVUiArtwork.h"
#include "app/ui/common/ZAVUiText.h"

#include <QMessageBox>
#include <QPushButton>

namespace ZAVAlerts {
namespace {

void dress(QMessageBox& box) {
    box.setWindowTitle(ZAVUiText::applicationName());
    box.setWindowIcon(ZAVUiArtwork::applicationIconSet());
    box.setWindowModality(Qt::ApplicationModal);
    // Room for a sentence on one or two lines instead of a narrow column.
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"
                                     "QLabel#qt_msgbox_label { font-weight: 600; }"));
}

}  // namespace

// The caller owns the box although it also has a Qt parent, so it must be released before that
// parent is destroyed. An empty buttonText falls back to the "OK_BTN" text.
std::unique_ptr<QMessageBox> makeWarning(QWidget* parent, const QString& informativeText, const QString& buttonText) {
    auto box = std::make_unique<QMessageBox>(parent);
    dress(*box);
    box->setIcon(QMessageBox::Warning);
    box->setText(ZAVUiText::applicationName());
    box->setInformativeText(informativeText);
    box->setAccessibleName(informativeText);
    QPushButton* ok =
        box->addButton(buttonText.isEmpty() ? ZAVUiText::text("OK_BTN") : buttonText, QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    return box;
}

std::unique_ptr<QMessageBox> makeInformation(QWidget* parent, const QString& messageText,
                                             const QString& informativeText) {
    auto box = std::make_unique<QMessageBox>(parent);
    dress(*box);
    box->setIcon(QMessageBox::Information);
    box->setText(messageText);
    box->setInformativeText(informativeText);
    box->setAccessibleName(messageText);
    QPushButton* ok = box->addButton(ZAVUiText::text("OK_BTN"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    return box;
}

void showWarning(QWidget* parent, const QString& informativeText, const QString& buttonText) {
    // The temporary pointer lives to the end of the statement, so the box exists while exec() runs
    // and is deleted right after.
    makeWarning(parent, informativeText, buttonText)->exec();
}

void showInformation(QWidget* parent, const QString& messageText, const QString& informativeText) {
    makeInformation(parent, messageText, informativeText)->exec();
}

// Timers and queued calls go on running while the question is up, so callers must check again any
// state that could have changed before acting on the answer.
bool askYesNo(QWidget* parent, const QString& question) {
    QMessageBox box(parent);
    dress(box);
    box.setIcon(QMessageBox::Question);
    box.setText(ZAVUiText::applicationName());
    box.setInformativeText(question);
    box.setAccessibleName(question);
    QPushButton* yes = box.addButton(ZAVUiText::text("YES_BTN"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(ZAVUiText::text("NO_BTN"), QMessageBox::NoRole);
    // Keyboard answers by the captions' first letters (Y / N in English).
    if (!yes->text().isEmpty()) yes->setShortcut(QKeySequence(yes->text().left(1).toLower()));
    if (!no->text().isEmpty()) no->setShortcut(QKeySequence(no->text().left(1).toLower()));
    // Enter and Escape both land on No, so only a deliberate choice of Yes returns true.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace ZAVAlerts
