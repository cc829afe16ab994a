#pragma once
// A window's numbered timers as QTimers: each tick calls the owner's handler
// with the timer's id, on the window's thread.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "client/ui/LiveServices.h"

namespace client {

class CWindowTimers final : public ITimerSet {
  public:
    explicit CWindowTimers(std::function<void(int)> onTick) : onTick_(std::move(onTick)) {}
    void Start(int id, int intervalMs) override;
    void Stop(int id) override;
    bool Running(int id) const override;
    int Interval(int id) const override;

  private:
    std::function<void(int)> onTick_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace client
