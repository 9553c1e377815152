// The Open panel: several ".mp4" movies, files only, titled "Select movie contents." with the confirm
// button "Select". Cancelling answers an empty list.
//
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace ZAVOpenPanel {

std::vector<std::string> chooseMovies(QWidget* parent, const std::string& startFolder = {});

}  // namespace ZAVOpenPanel
