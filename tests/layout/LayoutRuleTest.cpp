// The one rule of which layouts a movie count takes, and the refusal that names the ones that fit.
#include <gtest/gtest.h>

#include "app/layout/ZAVLayoutGeometry.h"

using namespace ZAVLayoutGeometry;

TEST(LayoutRule, EachMovieCountTakesItsLayoutsAndEveryExportRectFollows) {
    const std::vector<int> fits[5] = {{}, {2}, {0, 1, 2}, {3, 4}, {5, 6}};
    for (int count = 1; count <= 4; ++count) {
        EXPECT_EQ(layoutsForMovieCount(count), fits[count]) << count;
        const std::vector<ZAVLayoutMovie> movies(static_cast<std::size_t>(count), ZAVLayoutMovie{{16, 9}});
        for (int direction = 0; direction <= 6; ++direction) {
            SCOPED_TRACE(std::to_string(count) + " movies, layout " + std::to_string(direction));
            const bool fit = layoutFitsMovieCount(direction, count);
            EXPECT_EQ(fit, count == 1 || std::count(fits[count].begin(), fits[count].end(), direction) == 1);
            EXPECT_EQ(layoutMismatchMessage(direction, count).empty(), fit);
            // A layout the rule lets through places every movie, one the rule refuses would not.
            const auto rects = exportRects(movies, effectiveLayout(direction, count), 1920, 1080, false);
            if (fit) {
                EXPECT_EQ(rects.size(), static_cast<std::size_t>(count));
            }
        }
    }
    EXPECT_EQ(effectiveLayout(0, 1), 2);
    EXPECT_EQ(effectiveLayout(4, 3), 4);
    EXPECT_FALSE(layoutFitsMovieCount(7, 1));
    EXPECT_FALSE(layoutFitsMovieCount(-1, 2));
    EXPECT_EQ(layoutMismatchMessage(3, 4), "layout 3 does not fit 4 movies (4 movies take layout 5 or 6)");
    EXPECT_EQ(layoutMismatchMessage(5, 2), "layout 5 does not fit 2 movies (2 movies take layout 0, 1 or 2)");
    EXPECT_EQ(layoutMismatchMessage(9, 2), "the layout must be 0 to 6");
}
