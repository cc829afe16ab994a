#pragma once
// The camera settings sheet: a tree of nine pages on the left and the page
// of the chosen item on the right. A console camera (types 0 and 2) uses the
// console page set, a StarDot camera its own; which items show a page
// depends on the camera type. Pages are made once, when the sheet opens, and
// live as long as it. Neither Enter nor Escape closes the sheet.

#include "server/ui/DialogControls.h"
#include "server/ui/settings/SettingsPage.h"

#include <QDialog>

#include <array>

class QTreeWidget;

namespace server {

class CCameraSetDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 2500,
        kIdTree = 2501,
        kIdCamera = 2503,
        kIdApply = 2504,
        kIdRefresh = 2505,
        kIdFrame = 1063,
        kIdAllGroup = 1115,
        kIdYes = 2415,
        kIdNo = 2416,
        kIdOnlyThisGroup = 1147,
        kIdOk = 1,
        kIdCancel = 2,
    };
    static constexpr int kPageCount = 9;

    CCameraSetDlg(CameraSheetContext& context, QWidget* parent = nullptr);
    ~CCameraSetDlg() override;

    void OnTreeSelection(int index);
    void OnCameraChosen();
    void OnApply();
    void OnRefresh();
    void OnSettingAll(bool on);
    void OnOnlyThisGroup(bool on);
    void OnPageModified();
    void OnOk();
    void OnCancel();

    // The page shown now (null before the first switch or for an empty slot).
    CSettingsPage* CurrentPage() const { return current_; }
    bool CurrentPageShown() const;
    CSettingsPage* ConsolePage(int index) const { return console_[static_cast<std::size_t>(index)]; }
    CSettingsPage* StarDotPage(int index) const { return starDot_[static_cast<std::size_t>(index)]; }
    bool IsModified() const { return modified_; }
    // The tree index shown last in this run; the next sheet opens on it.
    static int LastPageIndex();
    static void SetLastPageIndex(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void SwitchPage(int index);
    std::int32_t CameraType() const;
    void SetModified(bool on);

    CameraSheetContext& context_;
    QTreeWidget* tree_ = nullptr;
    CSettingsPage* current_ = nullptr;
    std::array<CSettingsPage*, kPageCount> console_{};
    std::array<CSettingsPage*, kPageCount> starDot_{};
    std::int32_t shownType_ = 0;
    bool modified_ = false;
};

}  // namespace server
