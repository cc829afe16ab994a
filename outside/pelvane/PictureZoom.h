#pragma once
// Which part of the camera picture the IP-camera window shows, as the
// operator's zoom, reduce and move tools change it. Points and distances
// come in window pixels and are mapped through the part shown now (the part
// is stretched over the whole window).
//
// The player control takes a zoom rectangle only when all four of its values
// are nonzero, so a zoomed part starts at column and row 1 at least: the
// first column and row of the picture are not reachable while zoomed.

namespace outside {

class CPictureZoom {
  public:
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // The smallest part a zoom reaches, in picture pixels.
    static constexpr int kMinimumSide = 16;

    // A new picture size shows the whole picture again.
    void SetPictureSize(int width, int height);
    void SetWindowSize(int width, int height);
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }

    bool Zoomed() const { return shown_ != Whole(); }
    Rect Shown() const { return shown_; }
    // The rectangle for the player control: all zero for the whole picture.
    Rect ControlRect() const { return Zoomed() ? shown_ : Rect{}; }

    // Half the width and height, centred on the point.
    void ZoomInAt(int x, int y);
    // To the dragged rectangle (corners in any order); a drag narrower than
    // four window pixels counts as a click.
    void ZoomInTo(int x0, int y0, int x1, int y1);
    // Twice the width and height, centred on the point, up to the whole picture.
    void ZoomOutAt(int x, int y);
    // Drags the picture by (dx, dy) window pixels: the part moves the other way.
    void MoveBy(int dx, int dy);
    void Reset() { shown_ = Whole(); }

  private:
    Rect Whole() const { return {0, 0, pictureWidth_, pictureHeight_}; }
    // Picture coordinates of a window point.
    double PictureX(int x) const;
    double PictureY(int y) const;
    // Places a part of the given size centred on (cx, cy), inside the picture.
    void Place(double cx, double cy, int width, int height);

    int pictureWidth_ = 0, pictureHeight_ = 0;
    int windowWidth_ = 1, windowHeight_ = 1;
    Rect shown_;
};

}  // namespace outside
