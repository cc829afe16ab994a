#pragma once
// The file-open chooser of the server's windows. Tests set a hook that
// answers (and records) instead of showing the dialog. GUI thread only.

#include <functional>
#include <string>

class QWidget;

namespace server {

struct FileChooserRequest {
    std::string filter;  // "jpg file(*.jpg)"
    std::string defaultSuffix;
};

// The chosen path, or empty when the chooser was cancelled.
std::string ChooseFileToOpen(QWidget* parent, const FileChooserRequest& request);

using FileChooserHook = std::function<std::string(const FileChooserRequest&)>;
void SetFileChooserHook(FileChooserHook hook);

}  // namespace server
