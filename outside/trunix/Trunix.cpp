/*
 * Offers a control that does nothing but note the calls made to it. DllGetClassObject hands out
 * the one Factory, the factory makes InertTrunix controls, and their Invoke adds accepted calls to
 * g_calls, which TrunixCallLog reads back. The log belongs to the library, so calls of several
 * controls end up in one list, in the order they took g_mutex.
 */
#include "outside/trunix/Trunix.h"

#include <QWidget>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "player/VidrelInterfaces.h"

namespace {

using namespace player;

std::mutex g_mutex;
std::vector<std::string> g_calls;

// Open (1) and Close (2) are reads with one argument; SetAudio (3) a write.
class InertTrunix final : public IVidrelControl {
  public:
    explicit InertTrunix(QWidget* parent) : widget_(parent) {}
    // A call is accepted only when number, kind, argument count and argument type all fit;
    // anything else answers NotFound and leaves no trace in the log. Accepted reads answer 0, the
    // write an empty value.
    InvokeResult Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) override {
        const bool get = kind == InvokeKind::Get;
        std::string line;
        if (dispid == 1 && get && args.size() == 1 && args[0].type == VarType::Text) {
            line = "1 get " + args[0].text;
        } else if (dispid == 2 && get && args.size() == 1 && args[0].type == VarType::I4) {
            line = "2 get " + std::to_string(args[0].AsI4());
        } else if (dispid == 3 && kind == InvokeKind::Put && args.size() == 1 &&
                   args[0].type == VarType::I4) {
            line = "3 put " + std::to_string(args[0].AsI4());
            std::lock_guard lock(g_mutex);
            g_calls.push_back(line);
            return InvokeResult{DispStatus::Ok, {}};
        } else {
            return InvokeResult{DispStatus::NotFound, {}};
        }
        std::lock_guard lock(g_mutex);
        g_calls.push_back(line);
        return InvokeResult{DispStatus::Ok, Variant::I4(0)};
    }
    void Advise(IVidrelEvents*) override {}
    QWidget* Widget() override { return &widget_; }

  private:
    QWidget widget_;
};

class Factory final : public IVidrelClassFactory {
  public:
    const char* ClassId() const override { return outside::kTrunixClsid; }
    IVidrelControl* CreateControl(QWidget* parent, IVidrelSite*) override { return new InertTrunix(parent); }
    QWidget* CreatePropertyPage(QWidget*) override { return nullptr; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IVidrelClassFactory* DllGetClassObject(
    const char* classId) {
    // Lives as long as the library stays loaded and is shared by all callers, so nobody may delete
    // it.
    static Factory factory;
    return classId && std::strcmp(classId, outside::kTrunixClsid) == 0 ? &factory : nullptr;
}

extern "C" __attribute__((visibility("default"))) std::size_t TrunixCallLog(char* out, std::size_t capacity) {
    std::lock_guard lock(g_mutex);
    std::string text;
    for (const auto& line : g_calls) text += line + "\n";
    // A null out or zero capacity just fetches the count. The cut is by bytes, not lines: with
    // capacity 8 the entry "1 get cam" arrives as "1 get c" and a NUL.
    if (out && capacity > 0) {
        const std::size_t n = std::min(capacity - 1, text.size());
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return g_calls.size();
}
