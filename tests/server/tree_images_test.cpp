// The drawn icon strips: sizes, every image drawn inside its own cell, no two
// images alike, and the colours the e-map icons are told apart by.

#include "server/ui/TreeImages.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace server;

namespace {

class TreeImagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "tree_images_test";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static inline QApplication* app_ = nullptr;
};

// Opaque pixel count of one cell, and the sum of each colour channel over them.
struct CellInk {
    int pixels = 0;
    long red = 0, green = 0, blue = 0;
};

CellInk Ink(const QImage& image, int x0, int width) {
    CellInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128) continue;
            ++ink.pixels;
            ink.red += c.red();
            ink.green += c.green();
            ink.blue += c.blue();
        }
    return ink;
}

// The images of a strip as byte arrays, to compare them.
std::vector<QImage> Cells(const QImage& strip, int width) {
    std::vector<QImage> cells;
    for (int x = 0; x + width <= strip.width(); x += width) cells.push_back(strip.copy(x, 0, width, strip.height()));
    return cells;
}

TEST_F(TreeImagesTest, StripsHaveTheirSizesAndDistinctDrawnImages) {
    struct Case {
        QImage strip;
        int width, height, count;
    };
    const Case cases[] = {
        {DeviceTreeImages().toImage(), kDeviceTreeImageSide, kDeviceTreeImageSide, 6},
        {EMapIconImages().toImage(), kEMapIconWidth, kEMapIconHeight, 19},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.strip.width(), c.width * c.count);
        ASSERT_EQ(c.strip.height(), c.height);
        const std::vector<QImage> cells = Cells(c.strip, c.width);
        ASSERT_EQ(static_cast<int>(cells.size()), c.count);
        for (int i = 0; i < c.count; ++i) {
            const QImage& cell = cells[static_cast<std::size_t>(i)];
            // Drawn, but not a filled box: the background stays transparent around it.
            const int inked = Ink(c.strip, i * c.width, c.width).pixels;
            EXPECT_GT(inked, c.width * c.height / 8) << "image " << i;
            EXPECT_LT(inked, c.width * c.height * 7 / 8) << "image " << i;
            EXPECT_LT(cell.pixelColor(0, 0).alpha(), 128) << "image " << i;
            for (int j = 0; j < i; ++j) EXPECT_NE(cell, cells[static_cast<std::size_t>(j)]) << i << " equals " << j;
        }
    }
}

TEST_F(TreeImagesTest, EMapIconsFollowTheirColourAndClampTheIndex) {
    const QImage strip = EMapIconImages().toImage();
    // Blue, green and red triples: pins of levels 1..4, cameras, monitors.
    for (int first : {1, 4, 7, 10, 13, 16}) {
        const CellInk blue = Ink(strip, first * kEMapIconWidth, kEMapIconWidth);
        const CellInk green = Ink(strip, (first + 1) * kEMapIconWidth, kEMapIconWidth);
        const CellInk red = Ink(strip, (first + 2) * kEMapIconWidth, kEMapIconWidth);
        EXPECT_GT(blue.blue, blue.red) << first;
        EXPECT_GT(green.green, green.red) << first;
        EXPECT_GT(green.green, green.blue) << first;
        EXPECT_GT(red.red, red.blue) << first;
        EXPECT_GT(red.red, red.green) << first;
    }
    const CellInk root = Ink(strip, 0, kEMapIconWidth);
    EXPECT_GT(root.blue, root.red);

    for (int index : {-5, 0, 7, 18, 19, 400}) {
        const int clamped = index < 0 ? 0 : (index > 18 ? 18 : index);
        const QImage one = EMapIcon(index).toImage();
        ASSERT_EQ(one.size(), QSize(kEMapIconWidth, kEMapIconHeight)) << index;
        EXPECT_EQ(one.convertToFormat(strip.format()),
                  strip.copy(clamped * kEMapIconWidth, 0, kEMapIconWidth, kEMapIconHeight))
            << index;
    }
}

}  // namespace
