/*
 * Gives dialogs their string table texts and one place to run modally, where a single process-wide
 * hook, when set, replaces exec().
 */
#include "server/ui/DialogControls.h"

#include "server/LangString.h"

namespace server {

namespace {
std::function<int(QDialog*)> g_modalHook;
}  // namespace

QString LangText(int id) { return QString::fromStdString(LoadLangString(id)); }

int RunModalDialog(QDialog* dialog) {
    if (g_modalHook) return g_modalHook(dialog);
    return dialog->exec();
}

void SetModalDialogHook(std::function<int(QDialog*)> hook) { g_modalHook = std::move(hook); }

}  // namespace server
