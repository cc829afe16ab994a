/*
 * Answers a request for a path either through the installed hook or by running a modal Qt file
 * dialog set up from the request's kind, caption, start and filter. The hook is a global shared by
 * all callers and guarded by its own mutex.
 */
#include "platform/qt/ChooserService.h"

#include <QFileDialog>
#include <QString>

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex g_hookMutex;
ChooserHook g_hook;

}  // namespace

void SetChooserHook(ChooserHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

std::string ShowChooser(QWidget* parent, const ChooserRequest& request) {
    ChooserHook hook;
    {
        // Copied under the lock but called after it is released, so a hook may itself call
        // SetChooserHook without deadlocking.
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook) return hook(request);

    // Qt's own chooser looks the same on every desktop and under Xvfb.
    QFileDialog dialog(parent, QString::fromStdString(request.caption), QString::fromStdString(request.start));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    switch (request.kind) {
        case ChooserKind::OpenFile:
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case ChooserKind::SaveFile:
            // AnyFile accepts a name that does not exist yet, which ExistingFile would refuse.
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            break;
        case ChooserKind::Folder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            break;
    }
    if (request.kind != ChooserKind::Folder && !request.filter.empty())
        dialog.setNameFilter(QString::fromStdString(request.filter));
    // exec runs a nested event loop, so other events may be handled before it returns.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return {};
    return chosen.front().toStdString();
}

}  // namespace platform
