#pragma once
// File and folder choosers for windows and dialogs: a file to open, a file
// to save or a folder. The answer is the chosen path ("/" separated), empty
// when the person cancelled. Tests set a hook that answers (and records)
// instead of showing a chooser, as they answer message boxes. Call on the GUI
// thread only.

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum class ChooserKind { OpenFile, SaveFile, Folder };

struct ChooserRequest {
    ChooserKind kind = ChooserKind::OpenFile;
    std::string caption;
    // The folder (or file) the chooser starts at; empty: the working folder.
    std::string start;
    // Name filters, ";;" between them, e.g. "Pictures (*.bmp *.jpg);;All (*)";
    // ignored for folders.
    std::string filter;
};

// Shows a modal chooser and returns the chosen path, empty on cancel.
std::string ShowChooser(QWidget* parent, const ChooserRequest& request);

using ChooserHook = std::function<std::string(const ChooserRequest&)>;
// Tests: the hook answers every chooser from now on; an empty hook brings the
// real chooser back.
void SetChooserHook(ChooserHook hook);

}  // namespace platform
