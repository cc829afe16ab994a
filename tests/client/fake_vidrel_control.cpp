// A control library that records every dispatch call its controls get, for
// checking the host wrapper's members call by call.

#include <QWidget>
#include <mutex>
#include <vector>

#include "player/VidrelInterfaces.h"

namespace {

using namespace player;

// Stands in for the real control library: the exported class-object function hands out a factory,
// whose controls log the dispid, kind and argument types of each Invoke and answer Ok with a zero
// I4. Argument values are not kept. Calls from all controls share one list under one mutex, and a
// test drains it through FakeVidrelTakeCalls, in the order recorded.
struct Call {
    int dispid;
    InvokeKind kind;
    std::vector<VarType> types;
};

std::mutex g_mutex;
std::vector<Call> g_calls;

class RecordingControl final : public IVidrelControl {
  public:
    explicit RecordingControl(QWidget* parent) : widget_(parent) {}
    InvokeResult Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) override {
        Call call{dispid, kind, {}};
        for (const auto& arg : args) call.types.push_back(arg.type);
        std::lock_guard lock(g_mutex);
        g_calls.push_back(std::move(call));
        return InvokeResult{DispStatus::Ok, Variant::I4(0)};
    }
    void Advise(IVidrelEvents*) override {}
    QWidget* Widget() override { return &widget_; }

  private:
    QWidget widget_;
};

class Factory final : public IVidrelClassFactory {
  public:
    const char* ClassId() const override { return kControlClsid; }
    IVidrelControl* CreateControl(QWidget* parent, IVidrelSite*) override {
        return new RecordingControl(parent);
    }
    QWidget* CreatePropertyPage(QWidget*) override { return nullptr; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IVidrelClassFactory* DllGetClassObject(const char*) {
    static Factory factory;
    return &factory;
}

// Hands the recorded calls over (dispid, kind, types as bytes) and forgets them.
extern "C" __attribute__((visibility("default"))) std::size_t FakeVidrelTakeCalls(int* dispids, int* kinds,
                                                                                  unsigned char* types,
                                                                                  std::size_t capacity) {
    std::lock_guard lock(g_mutex);
    const std::size_t n = std::min(capacity, g_calls.size());
    for (std::size_t i = 0; i < n; ++i) {
        dispids[i] = g_calls[i].dispid;
        kinds[i] = static_cast<int>(g_calls[i].kind);
        // Each call owns eight bytes of types, so the caller's buffer needs capacity * 8. Slots
        // past the last argument hold 0xFF: call 1 with two arguments fills bytes 8 and 9 and pads
        // 10 to 15.
        for (std::size_t t = 0; t < 8; ++t)
            types[i * 8 + t] =
                t < g_calls[i].types.size() ? static_cast<unsigned char>(g_calls[i].types[t]) : 0xFF;
    }
    // The result counts calls recorded, not rows copied, so a value above capacity means the tail
    // was dropped by the clear.
    const std::size_t total = g_calls.size();
    g_calls.clear();
    return total;
}
