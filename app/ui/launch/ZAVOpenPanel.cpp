#include "ZAVOpenPanel.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace ZAVOpenPanel {

std::vector<std::string> chooseMovies(QWidget* parent, const std::string& startFolder) {
    QFileDialog panel(parent, QStringLiteral("Select movie contents."));
    panel.setObjectName(QStringLiteral("openPanel"));
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setNameFilter(QStringLiteral("MP4 movies (*.mp4 *.MP4)"));
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    panel.setOption(QFileDialog::DontResolveSymlinks, false);
    panel.setDirectory(startFolder.empty() ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                                           : QString::fromStdString(startFolder));
    std::vector<std::string> chosen;
    if (panel.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : panel.selectedFiles()) chosen.push_back(file.toStdString());
    return chosen;
}

}  // namespace ZAVOpenPanel
