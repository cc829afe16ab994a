/*
 * Answers a request for a file to open either from the installed hook or from a modal Qt dialog
 * limited to one existing file.
 */
#include "server/ui/FileChooser.h"

#include <QFileDialog>

namespace server {
namespace {
FileChooserHook g_hook;  // GUI thread only
}

std::string ChooseFileToOpen(QWidget* parent, const FileChooserRequest& request) {
    if (g_hook) return g_hook(request);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QString::fromStdString(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    // The list is tested for being empty because front() below needs an element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

void SetFileChooserHook(FileChooserHook hook) { g_hook = std::move(hook); }

}  // namespace server
