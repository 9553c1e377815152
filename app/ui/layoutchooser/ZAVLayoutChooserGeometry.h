// Where the layout chooser puts its thumbnails, buttons and text for a window of W × H. Rectangles
// have their origin at the bottom left of the window, y upwards.
#pragma once

#include "app/layout/ZAVLayoutGeometry.h"

#include <vector>

struct ZAVChooserPlaceMovie {
    ZAVSize displaySize{1920, 1080};
    bool isPortrait = false;
};

struct ZAVChooserLayout {
    ZAVRect workingArea;
    std::vector<ZAVRect> thumbnails;  // requested frames, by place
    std::vector<bool> small;          // inset places
    double largeButtonsOffset = 0;    // reorderButtons: of place 0 (picture in picture without GPS)
    ZAVRect okButton, cancelButton;
    double textCentreY = 0;
};

namespace ZAVLayoutChooserGeometry {

// `movies` in place order (the movie each place shows).
ZAVChooserLayout layout(double W, double H, const std::vector<ZAVChooserPlaceMovie>& movies, int direction,
                        bool gpsShown);

}  // namespace ZAVLayoutChooserGeometry
