#pragma once
// The time bar's two painted grids over CTimeBarMarks: the hour grid (a
// header row "HOURS", 00..23 and a data row "DATA" coloured per hour) and the
// minute grid (60 cells of the selected hour, every fifth labelled). White is
// no record, red recorded, green inside the day's recorded span. A click on
// an hour selects it; a click on a minute reports it (the panel jumps there).

#include <QWidget>
#include <vector>

#include "client/playback/TimeBarMarks.h"

namespace client {

// Column edges of `count` columns over `width` pixels: equal widths, the
// last (width mod count) columns one pixel wider.
std::vector<int> ColumnEdges(int width, int count);

class CHourGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLabelWidth = 63;
    static constexpr int kRowHeight = 21;
    explicit CHourGrid(const CTimeBarMarks& marks, QWidget* parent = nullptr);
    int SelectedHour() const { return hour_; }
    void SelectHour(int hour);
    // The hour under x, -1 on the label column or outside.
    int HourAt(int x) const;

  signals:
    void hourSelected(int hour);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    const CTimeBarMarks& marks_;
    int hour_ = 0;
};

class CMinuteGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 15;
    explicit CMinuteGrid(const CTimeBarMarks& marks, QWidget* parent = nullptr);
    void SetHour(int hour);
    int Hour() const { return hour_; }
    int MinuteAt(int x) const;

  signals:
    void minuteClicked(int minute);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    const CTimeBarMarks& marks_;
    int hour_ = 0;
};

QColor MarkColour(int mark);

}  // namespace client
