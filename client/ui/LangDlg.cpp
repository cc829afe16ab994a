/*
 * Lets the user pick the client's language and switches the loaded texts on Apply. A click stores
 * the choice in the settings at once, but the texts change only when OnApply loads the language
 * and has the page, the host's windows and the sheet re-read them.
 */
#include "client/ui/LangDlg.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "client/ClientTexts.h"

namespace client {

// Each row is control id, text number, language index. Page order is not index order: English
// comes first but has index 2.
const LangDlg::Radio LangDlg::kRadios[7] = {{1339, 1052, 2}, {1340, 1066, 0}, {1341, 1065, 1}, {1346, 1076, 3},
                                            {1461, 1174, 4}, {1462, 1175, 5}, {1385, 1068, 6}};

LangDlg::LangDlg(const PreferencesContext& context, QWidget* parent) : CPreferencesPage(context, parent) {
    auto* layout = new QVBoxLayout(this);
    for (const Radio& radio : kRadios) {
        auto* button = Texted(new QRadioButton(this), radio.text);
        Register(radio.id, button);
        // Stays disabled until OnInitDialog knows which languages are available.
        button->setEnabled(false);
        const int index = radio.index;
        connect(button, &QRadioButton::clicked, this, [this, index] {
            context_.settings->languageIndex = index;
            context_.settings->selectLanguage = 1;
            Modified();
        });
        layout->addWidget(button);
    }
    // Kept from the template, hidden and without effect.
    auto* thailand = new QRadioButton("Thailand", this);
    Register(kThailandRadio, thailand);
    thailand->setEnabled(false);
    thailand->hide();
    layout->addStretch(1);
    SetTexts();
}

void LangDlg::SetTexts() {
    RetextControls();
}

void LangDlg::OnInitDialog() {
    const auto& table = Texts().Table();
    for (const Radio& radio : kRadios) {
        const std::uint16_t langId = CClientTexts::LangIdOfIndex(radio.index);
        bool available = langId == CClientTexts::kEnglish;
        for (const LocaleRow& row : table)
            if (row.langId == langId && row.available) available = true;
        Control(radio.id)->setEnabled(available);
    }
    const int index = context_.settings->languageIndex;
    // Index 2 and unknown values both end at English: a stored 9 checks the radio with index 2,
    // while the setting itself stays 9.
    const bool known = index == 0 || index == 1 || (index >= 3 && index <= 6);
    for (const Radio& radio : kRadios)
        static_cast<QRadioButton*>(Control(radio.id))->setChecked(radio.index == (known ? index : 2));
}

bool LangDlg::OnApply() {
    // Must come first, since the re-texting below reads the newly loaded table.
    Texts().LoadLanguage(CClientTexts::LangIdOfIndex(context_.settings->languageIndex));
    SetTexts();
    if (IPreferencesHost* host = Host()) host->RetextWindows();
    if (retextSheet) retextSheet();
    return true;
}

}  // namespace client
