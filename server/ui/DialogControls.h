#pragma once
// Controls of a window by their numeric ids, as the dialogs name them: the
// handlers and the tests reach a control by id, whatever layout holds it.

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace server {

class CDialogControls {
public:
    // Keeps `widget` under `id` and returns it.
    template <class Widget>
    Widget* Bind(int id, Widget* widget) {
        controls_[id] = widget;
        return widget;
    }
    // Null for an id the window does not have.
    QWidget* Control(int id) const {
        const auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }
    // Every bound control by id (hosts that work a dialog list them).
    const std::map<int, QWidget*>& Controls() const { return controls_; }
    template <class Widget>
    Widget* ControlAs(int id) const {
        return qobject_cast<Widget*>(Control(id));
    }

private:
    std::map<int, QWidget*> controls_;
};

// A text of the string table as Qt text.
QString LangText(int id);

// Runs a modal dialog of the server and returns its result. Tests set a
// hook that answers (and may work the dialog) instead; an empty hook brings
// the real run back. GUI thread only.
int RunModalDialog(QDialog* dialog);
void SetModalDialogHook(std::function<int(QDialog* dialog)> hook);

}  // namespace server
