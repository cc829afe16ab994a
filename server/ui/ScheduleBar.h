#pragma once
// The record schedule of one camera: 24 hourly cells, each showing one of
// five record types in its colour, and a legend of the types below. The
// operator picks a type in the legend, then clicks or drags across the
// hours; each hour whose value changes posts MsgScheduleChanged to the
// owner, which reads the values back. Locked (grey, no editing) until the
// owner unlocks it. The bar does not hold the mouse: moves outside it are
// ignored, and painting goes on until the button comes up inside it.

#include "platform/Message.h"

#include <QWidget>

#include <array>
#include <cstdint>

namespace server {

class CScheduleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kMsgScheduleChanged = 0xC00;
    static constexpr int kTypes = 5;
    static constexpr int kCellWidth = 16;
    static constexpr int kCellHeight = 16;
    static constexpr int kRows = 1;
    static constexpr int kColumns = 24;
    static constexpr int kWidth = kColumns * kCellWidth;     // 384
    static constexpr int kHeight = kRows * kCellHeight;      // 16
    // The legend's texts, one string id per type.
    static constexpr std::array<int, kTypes> kLegendStrings{268, 267, 269, 270, 271};

    enum HoverArea : int { kHoverNone = 0, kHoverCell = 1, kHoverLegend = 2 };

    explicit CScheduleBar(platform::WindowId owner = platform::kNoWindow, QWidget* parent = nullptr);

    void SetOwner(platform::WindowId owner) { owner_ = owner; }
    platform::WindowId Owner() const { return owner_; }
    // Read and written in place by the owner, who then calls Refresh.
    std::array<std::int32_t, kColumns>& GetValues() { return values_; }
    void Lock();
    void Unlock();
    bool Locked() const { return locked_; }
    void Refresh() { update(); }

    int SelectedType() const { return selectedType_; }
    bool Dragging() const { return dragging_; }
    HoverArea Hover() const { return hoverArea_; }
    int HoverIndex() const { return hoverIndex_; }

    // The hour under a point (-1: no cell) and the legend entry (-1: none).
    static int CellHitTest(QPoint point);
    static int LegendHitTest(QPoint point);
    static QPoint LegendOrigin(int entry);
    // The picture of the bar at its size.
    QImage Draw() const;
    // The text shown under the cells for the hover state now, empty for none.
    QString HoverText() const;

    static QColor NormalColour(int value);
    static QColor HoverColour(int value);
    static QColor LockedColour(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHour(int hour, int value);

    platform::WindowId owner_;
    std::array<std::int32_t, kColumns> values_{};
    bool locked_ = true;
    bool dragging_ = false;
    int dragType_ = 0;
    int selectedType_ = 0;
    HoverArea hoverArea_ = kHoverNone;
    int hoverIndex_ = -1;
};

}  // namespace server
