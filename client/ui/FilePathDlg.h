#pragma once
// The preferences' "File Path" page: the snapshot folder and the motion and
// GPIO alarm sounds with their switches.

#include <string>

#include "client/ui/PreferencesPage.h"

namespace client {

class CFilePathDlg : public CPreferencesPage {
  public:
    CFilePathDlg(const PreferencesContext& context, QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnApply() override;
    void SetTexts() override;
    std::string Caption() const override { return "File Path Set"; }

    // The folder browse takes effect at once, before Apply.
    void OnBrowseFolder();
    // Sound file browse into edit 1286 (motion) or 1287 (GPIO).
    void OnBrowseSound(int editId);
};

}  // namespace client
