// The Open panel: several ".mp4" movies, files only, titled "Select movie contents." with the confirm
// button "Select". Cancelling answers an empty list.
//
// Threading: main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace ZAVOpenPanel {

std::vector<std::string> chooseMovies(QWidget* parent, const std::string& startFolder = {});
// The panel chooseMovies shows, made but not shown (the documentation's picture is taken of it).
std::unique_ptr<QFileDialog> makePanel(QWidget* parent, const std::string& startFolder = {});

}  // namespace ZAVOpenPanel
