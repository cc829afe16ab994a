#pragma once
// The preferences' "Transfer" page: whether IP cameras and 4/8-channel DVRs
// are reached through the recording server's relay.

#include <string>

#include "client/ui/PreferencesPage.h"

namespace client {

class CTransferDlg : public CPreferencesPage {
  public:
    CTransferDlg(const PreferencesContext& context, QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnApply() override;
    void SetTexts() override;
    std::string Caption() const override;
};

}  // namespace client
