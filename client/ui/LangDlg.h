#pragma once
// The preferences' "Language" page: one radio per language the settings can
// name, enabled when that language's file was found (English always is).

#include <functional>
#include <string>

#include "client/ui/PreferencesPage.h"

namespace client {

class LangDlg : public CPreferencesPage {
  public:
    struct Radio {
        int id;
        int text;
        int index;
    };
    // In page order: English, Chinese (P.R.C.), Chinese (Taiwan), Russian,
    // Greek, Turkish, Japanese.
    static const Radio kRadios[7];
    static constexpr int kThailandRadio = 1384;

    LangDlg(const PreferencesContext& context, QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnApply() override;
    void SetTexts() override;
    std::string Caption() const override { return "Language"; }

    // Re-texts the sheet and its other pages (the sheet sets it).
    std::function<void()> retextSheet;
};

}  // namespace client
