#pragma once
// What the preferences pages share: the settings they edit, the live view
// they apply them to, the control lookup by id, and the "modified" signal
// that enables the sheet's Apply button.

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/ClientSettings.h"
#include "client/ServerData.h"
#include "client/ui/LiveServices.h"

class QLineEdit;

namespace client {

class CTessariumApp;

// The live view as the preferences see it. The program's form wraps the
// live panel (CLivePreferencesHost); tests give a recording fake.
class IPreferencesHost {
  public:
    virtual ~IPreferencesHost() = default;
    // The live panel's timers: 2 flips pages, 3 turns back to the style.
    virtual ITimerSet& PanelTimers() = 0;
    // Ends the alarm single view: the video area's timer 0 stops and every
    // live window's alarm flag is cleared.
    virtual void EndAlarmView() = 0;
    // Re-arranges the live video area and refreshes the selected channel.
    virtual void ArrangeWindows() = 0;
    // The live view takes a new number of windows.
    virtual void ApplyMaxChannels(int maxChannels) = 0;
    // The news ticker restarts with the text.
    virtual void RestartNews(const std::string& text) = 0;
    // The live and playback logos show the picture file.
    virtual void ShowLogo(const std::string& path) = 0;
    // The playback channels' DVR record folder.
    virtual void SetPlaybackSavePath(const std::string& path) = 0;
    // The live channels' choice between a camera's own address and the
    // recording server's relay.
    virtual void ApplyTransfer(int ipCameraTransfer, int dvrTransfer) = 0;
    // Windows that hold texts of their own take the new language: the live
    // view's tooltips, the e-map toolbar's and the playback panel's.
    virtual void RetextWindows() = 0;
};

struct PreferencesContext {
    CClientSettings* settings = nullptr;
    CServerData* data = nullptr;  // the live grid's paging
    // The live view (null until it exists: the pages then apply to the
    // settings only).
    std::function<IPreferencesHost*()> host;
};

class CPreferencesPage : public QWidget {
  public:
    CPreferencesPage(const PreferencesContext& context, QWidget* parent);

    // Fills the controls from the settings.
    virtual void OnInitDialog() = 0;
    // Writes the controls back and applies them; false keeps the sheet open.
    virtual bool OnApply() = 0;
    // Takes the texts of the language in use.
    virtual void SetTexts() = 0;
    virtual std::string Caption() const = 0;

    QWidget* Control(int id) const;
    // Called on every edit or click (the sheet enables Apply).
    std::function<void()> modified;

  protected:
    QLineEdit* AddNumberEdit(int id);
    void Register(int id, QWidget* control);
    void Modified() const {
        if (modified) modified();
    }
    // A whole number in [low, high] from edit id; otherwise the range
    // message, the field focused, and nullopt.
    bool ReadNumber(int id, int low, int high, int& value);
    // A label, group box, button or check box whose text is string id.
    template <typename Widget>
    Widget* Texted(Widget* widget, int stringId) {
        texts_.emplace_back(widget, stringId);
        return widget;
    }
    // Gives every control registered by Texted its text.
    void RetextControls();
    IPreferencesHost* Host() const { return context_.host ? context_.host() : nullptr; }

    PreferencesContext context_;

  private:
    std::map<int, QWidget*> controls_;
    std::vector<std::pair<QWidget*, int>> texts_;
};

// The library's message for a whole number out of range.
std::string RangeMessage(int low, int high);

}  // namespace client
