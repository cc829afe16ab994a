#pragma once
// The client's options (1246): a sheet of five pages over the client
// settings that applies most of them to the live view at once. The pages
// keep their objects for the program's life; each opening fills them from
// the settings. The settings files are written when the client ends.

#include <QDialog>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "client/ui/LiveServices.h"
#include "client/ui/PreferencesPage.h"

class QPushButton;
class QTabWidget;

namespace client {

class CLiveViewDlg;
class CRunInformation;
class CSetMoveLog;
class CFilePathDlg;
class LangDlg;
class CTransferDlg;
struct LiveEnvironment;

class CPreferencesSheet : public QDialog, public IModalDialog {
  public:
    static constexpr int kApplyButton = 12321;

    CPreferencesSheet(const PreferencesContext& context, QWidget* parent = nullptr);
    ~CPreferencesSheet() override;

    // Fills every page and runs the sheet; 1 for OK, 2 for Cancel.
    int DoModal() override;
    // Fills every page from the settings (DoModal does it first).
    void Open();
    // Apply: every page shown since the opening, in tab order; false, on the
    // failing page, when one refuses its values.
    bool Apply();
    void OnOk();
    void SetTexts();

    CPreferencesPage* Page(int tab) const { return pages_[static_cast<std::size_t>(tab)]; }
    QTabWidget* Tabs() const { return tabs_; }
    QPushButton* Button(int id) const;
    CRunInformation& SetPage() const;
    CSetMoveLog& NewsPage() const;
    CFilePathDlg& PathPage() const;
    LangDlg& LanguagePage() const;
    CTransferDlg& TransferPage() const;

  private:
    QTabWidget* tabs_ = nullptr;
    std::vector<CPreferencesPage*> pages_;
    std::set<int> shown_;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The live view as the preferences reach it.
class CLivePreferencesHost final : public IPreferencesHost {
  public:
    CLivePreferencesHost(CLiveViewDlg& live, CTessariumApp& app, CServerData& data, LiveEnvironment& environment);

    ITimerSet& PanelTimers() override;
    void EndAlarmView() override;
    void ArrangeWindows() override;
    void ApplyMaxChannels(int maxChannels) override;
    void RestartNews(const std::string& text) override;
    void ShowLogo(const std::string& path) override;
    void SetPlaybackSavePath(const std::string& path) override;
    void ApplyTransfer(int ipCameraTransfer, int dvrTransfer) override;
    void RetextWindows() override;

    // The playback panel and e-map toolbar, when the program has them.
    std::function<void(const std::string&)> playbackLogo;
    std::function<void(const std::string&)> playbackSavePath;
    std::function<void()> retextOthers;

  private:
    CLiveViewDlg& live_;
    CTessariumApp& app_;
    CServerData& data_;
    LiveEnvironment& environment_;
};

}  // namespace client
