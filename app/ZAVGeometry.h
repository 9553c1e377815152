// The plain rectangle, point and size every geometry of the application uses (timeline, layout,
// overlays), in doubles with y growing upward. One definition: two structs of the same name in one
// program would be one class defined twice.
#pragma once

struct ZAVPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ZAVPoint&) const = default;
};

struct ZAVSize {
    double width = 0, height = 0;
    bool operator==(const ZAVSize&) const = default;
};

struct ZAVRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ZAVRect&) const = default;
    // Half-open on the right and the top, so neighbouring areas never both contain a point.
    bool contains(ZAVPoint p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};
