#pragma once
// The preferences' "Set News" page: the news ticker's text, the number of
// live windows and the logo (a chosen picture, the default one, or a copy
// of the default kept elsewhere).

#include <string>

#include "client/ui/PreferencesPage.h"

class QComboBox;
class QPlainTextEdit;

namespace client {

class CPictureStatic;

class CSetMoveLog : public CPreferencesPage {
  public:
    CSetMoveLog(const PreferencesContext& context, QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnApply() override;
    void SetTexts() override;
    std::string Caption() const override { return "Set News"; }

    void OnBrowse();
    void OnLogoDefault();
    void OnReplaceLogoDefault();
    // The logo chosen and not yet applied ("" when none).
    const std::string& PendingLogo() const { return pendingLogo_; }
    CPictureStatic* Picture() const { return picture_; }

  private:
    QPlainTextEdit* text_ = nullptr;
    QComboBox* windows_ = nullptr;
    CPictureStatic* picture_ = nullptr;
    std::string pendingLogo_;
};

// Copies a file over another through a temporary file; false when the
// source cannot be read or the target written.
bool CopyFileAtomically(const std::string& from, const std::string& to);

}  // namespace client
