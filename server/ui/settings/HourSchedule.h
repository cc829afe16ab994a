#pragma once
// The record page's 24-hour schedule: one cell per hour holding 0..4, drawn
// as coloured cells; a click on an unlocked cell steps its value. Emits
// changed() after a user edit.

#include <QWidget>

#include <array>
#include <cstdint>

namespace server {

class CHourSchedule : public QWidget {
    Q_OBJECT
public:
    explicit CHourSchedule(QWidget* parent = nullptr);

    std::array<std::int32_t, 24> Values() const { return values_; }
    void SetValues(const std::array<std::int32_t, 24>& values);
    void SetLocked(bool locked);
    bool Locked() const { return locked_; }
    // The hour under x, -1 outside the cells.
    int HourAt(int x) const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::array<std::int32_t, 24> values_{};
    bool locked_ = false;
};

}  // namespace server
