// The library's exported entry points: the class factories and the
// registration of the classes in the per-user settings.

#include "platform/SettingsStore.h"
#include "player/VidrelInterfaces.h"
#include "player/control/VidrelControlCtrl.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

// C linkage keeps the plain name in the symbol table, so a host can look up "DllGetClassObject" as
// a string. Default visibility exports the function even where the build hides other symbols.
#define VIDREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace player {
namespace {

// Live property pages, raised and lowered by the page's constructor and destructor.
// DllCanUnloadNow reads it, so a page still open keeps the module in use even when no control is
// alive.
std::atomic<int> g_pageCount{0};

// The property page: it binds no property; it says what it is.
class CVidrelControlPropPage final : public QWidget {
public:
    explicit CVidrelControlPropPage(QWidget* parent) : QWidget(parent) {
        ++g_pageCount;
        setWindowTitle(kPropPageTypeName);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString("VidrelControl %1").arg(kModuleVersion), this));
    }
    ~CVidrelControlPropPage() override { --g_pageCount; }
};

class CControlFactory final : public IVidrelClassFactory {
public:
    const char* ClassId() const override { return kControlClsid; }
    IVidrelControl* CreateControl(QWidget* parent, IVidrelSite* site) override {
        return new CVidrelControlCtrl(parent, site);
    }
    QWidget* CreatePropertyPage(QWidget* parent) override { return new CVidrelControlPropPage(parent); }
};

class CPropPageFactory final : public IVidrelClassFactory {
public:
    const char* ClassId() const override { return kPropPageClsid; }
    // A page class makes no control. A host that asks for one gets null, which
    // CVidrelcontrolctrl1::Create reports as NoControl.
    IVidrelControl* CreateControl(QWidget*, IVidrelSite*) override { return nullptr; }
    QWidget* CreatePropertyPage(QWidget* parent) override { return new CVidrelControlPropPage(parent); }
};

CControlFactory g_controlFactory;
CPropPageFactory g_pageFactory;

std::string ModulePath() {
    Dl_info info{};
    // The address of a function in this module makes dladdr name the file that holds it: the
    // library itself, not the program that loaded it.
    if (::dladdr(reinterpret_cast<const void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    // The path is made absolute because FindLibrary in the host wrapper takes a registered path
    // only if it begins with '/'. An empty result makes DllRegisterServer fail.
    return ::realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string ClassKey(const char* id) { return std::string(kClassesKey) + "/CLSID/" + id; }
std::string ProgIdKey(const char* progId) { return std::string(kClassesKey) + "/" + progId; }
std::string TypeLibKey() { return std::string(kClassesKey) + "/TypeLib/" + kLibId + "/" + kLibVersion; }

// Writes links both ways, from class id to ProgID and back. The && chain stops at the first failed
// write, and nothing here takes back the values written before it.
bool RegisterClass(platform::SettingsStore& store, const char* clsid, const char* progId, const char* typeName,
                   const std::string& path, bool control) {
    const std::string key = ClassKey(clsid);
    bool ok = store.SetString(key, "Name", typeName) && store.SetString(key, "ProgID", progId) &&
              store.SetString(key, "InprocServer32", path) && store.SetString(key, "ThreadingModel", "Apartment") &&
              store.SetString(ProgIdKey(progId), "CLSID", clsid) && store.SetString(ProgIdKey(progId), "Name", typeName);
    if (ok && control) {
        ok = store.SetString(key, "Version", kLibVersion) && store.SetInt(key, "MiscStatus", static_cast<int>(kMiscStatus)) &&
             store.SetString(key, "TypeLib", kLibId) && store.SetInt(key, "ToolboxBitmap", 1) &&
             store.SetString(key, "Control", "1");
    }
    return ok;
}

}  // namespace
}  // namespace player

using namespace player;

// Accepts a class id or a ProgID, matched exactly. The factories are static objects of the module,
// so the caller must not delete them.
VIDREL_EXPORT IVidrelClassFactory* DllGetClassObject(const char* clsidOrProgId) {
    if (clsidOrProgId == nullptr) return nullptr;
    const std::string id = clsidOrProgId;
    if (id == kControlClsid || id == kControlProgId) return &g_controlFactory;
    if (id == kPropPageClsid || id == kPropPageProgId) return &g_pageFactory;
    return nullptr;
}

VIDREL_EXPORT std::int32_t DllCanUnloadNow() {
    return CVidrelControlCtrl::LiveCount() == 0 && g_pageCount.load() == 0 ? kSOk : kSFalse;
}

VIDREL_EXPORT std::int32_t DllRegisterServer() {
    const std::string folder = platform::SettingsStore::UserFolder();
    const std::string path = ModulePath();
    // A missing settings folder or module path is reported with the type library code, before
    // anything is written. A later class failure has its own code, kSelfRegClass.
    if (folder.empty() || path.empty()) return kSelfRegTypeLib;
    platform::SettingsStore store(folder);
    if (!store.SetString(TypeLibKey(), "Name", "VidrelControlLib") || !store.SetString(TypeLibKey(), "Path", path) ||
        !store.SetInt(TypeLibKey(), "Locale", 1033))
        return kSelfRegTypeLib;
    if (!RegisterClass(store, kControlClsid, kControlProgId, kControlTypeName, path, true) ||
        !RegisterClass(store, kPropPageClsid, kPropPageProgId, kPropPageTypeName, path, false))
        return kSelfRegClass;
    return kSOk;
}

// Needs no module path, because keys are removed by name alone. The first deletion that fails ends
// the work, and the keys after it are left as they are.
VIDREL_EXPORT std::int32_t DllUnregisterServer() {
    const std::string folder = platform::SettingsStore::UserFolder();
    if (folder.empty()) return kSelfRegTypeLib;
    platform::SettingsStore store(folder);
    if (!store.DeleteKey(TypeLibKey())) return kSelfRegTypeLib;
    if (!store.DeleteKey(ClassKey(kControlClsid)) || !store.DeleteKey(ProgIdKey(kControlProgId)) ||
        !store.DeleteKey(ClassKey(kPropPageClsid)) || !store.DeleteKey(ProgIdKey(kPropPageProgId)))
        return kSelfRegClass;
    return kSOk;
}
