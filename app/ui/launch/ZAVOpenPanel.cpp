/*
 * Builds a file dialog for picking existing movies and returns the picked paths as UTF-8 strings.
 * chooseMovies gets its dialog from makePanel and runs it modally, so a dialog made without being
 * shown is set up in the same way.
 */
#include "ZAVOpenPanel.h"

#include "app/ui/common/ZAVUiText.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace ZAVOpenPanel {

// The caller owns the dialog although it also has a Qt parent: release it before the parent is
// destroyed, or both would delete it.
std::unique_ptr<QFileDialog> makePanel(QWidget* parent, const std::string& startFolder) {
    auto panel = std::make_unique<QFileDialog>(parent, ZAVUiText::text("OPENPANEL_TITLE"));
    panel->setObjectName(QStringLiteral("openPanel"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilter(ZAVUiText::text("OPENPANEL_FILTER"));
    panel->setLabelText(QFileDialog::Accept, ZAVUiText::text("OPENPANEL_PROMPT"));
    panel->setOption(QFileDialog::DontResolveSymlinks, false);
    panel->setDirectory(startFolder.empty() ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                            : QString::fromStdString(startFolder));
    return panel;
}

std::vector<std::string> chooseMovies(QWidget* parent, const std::string& startFolder) {
    const auto panel = makePanel(parent, startFolder);
    std::vector<std::string> chosen;
    if (panel->exec() != QDialog::Accepted) return chosen;
    for (const QString& file : panel->selectedFiles()) chosen.push_back(file.toStdString());
    return chosen;
}

}  // namespace ZAVOpenPanel
