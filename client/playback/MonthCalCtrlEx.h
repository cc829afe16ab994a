#pragma once
// The record calendar: one month as 6 rows of 7 days (the neighbouring
// months' days around it), a title band with year and month lists and two
// arrows, the record days boxed in red. A click on a day, an arrow or a
// choice in a list changes the current date and emits dateChanged (the
// notification the source list waits for).

#include <QWidget>

#include "client/playback/MonthModel.h"

class QComboBox;

namespace client {

class CMonthCalCtrlEx : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kYearListId = 10001;
    static constexpr int kMonthListId = 10002;

    // today: the date shown first.
    CMonthCalCtrlEx(const CalendarDate& today, QWidget* parent = nullptr);

    void SetCurrentDate(const CalendarDate& date, bool repaint);
    const CalendarDate& CurrentDate() const { return model_.CurrentDate(); }
    void ClearRecordDays();
    void AddRecordDay(const CalendarDate& date);
    bool IsRecordDay(const CalendarDate& date) const { return model_.IsRecordDay(date); }
    const CMonthModel& Model() const { return model_; }
    QComboBox* YearList() const { return yearList_; }
    QComboBox* MonthList() const { return monthList_; }

  signals:
    void dateChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void FillYearList();
    void ChooseDate(const CalendarDate& date);
    void OnYearChosen(int index);
    void OnMonthChosen(int index);

    CMonthModel model_;
    QComboBox* yearList_ = nullptr;
    QComboBox* monthList_ = nullptr;
    int listYear_ = 0;
    int pressed_ = -1;
    bool leftDown_ = false;
    CMonthModel::Arrow hotArrow_ = CMonthModel::Arrow::None;
    bool updatingLists_ = false;
};

}  // namespace client
