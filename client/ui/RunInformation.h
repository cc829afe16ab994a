#pragma once
// The preferences' "Set" page: automatic page flips, the turn-back style,
// the alarm single view, e-map alarms, the disconnection time-out, automatic
// login and start with the desktop session.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/ui/PreferencesPage.h"

class QComboBox;

namespace client {

class CRunInformation : public CPreferencesPage {
  public:
    static constexpr int kMaxSeconds = 3600;
    static constexpr int kMaxDisconnection = 600;
    static constexpr const char* kAutostartFile = "tessarium.desktop";

    CRunInformation(const PreferencesContext& context, QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnApply() override;
    void SetTexts() override;
    std::string Caption() const override { return "Set"; }

    // The start-with-login entry's folder (tests give their own).
    std::function<std::string()> autostartFolder;
    // The data folder's --home, "" when it is the default one.
    std::string homeArgument;

  private:
    void OnFlipRangeChanged();
    bool ApplyAutostart(int on);

    QComboBox* style_ = nullptr;
    QComboBox* first_ = nullptr;
    QComboBox* last_ = nullptr;
};

}  // namespace client
