/*
 * Hosts a control from a loadable library inside a plain Qt widget. Create finds and loads the
 * library, asks its DllGetClassObject for a factory and has that make the control, with this
 * widget as both parent and site. After that, calls go down through Invoke as a DISPID, a kind and
 * a list of Variants, while the control comes back up through the site members for messages, size
 * changes, message boxes and events. Create must succeed first: until then Invoke answers
 * NotFound, the typed getters give zero or empty values, and the setters do nothing.
 */
#include "player/host/Vidrelcontrolctrl1.h"

#include "platform/SettingsStore.h"
#include "platform/qt/MessageBoxService.h"

#include <QResizeEvent>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace player {

namespace {

// Loaded libraries stay loaded for the life of the process: the Qt classes
// and threads of a control library must not vanish under the event loop.
platform::DynamicLibrary* LoadOnce(const std::string& path, std::string& error) {
    static std::mutex mutex;
    // Not destroyed at exit either: a library closed then would take its
    // own statics away before the last checks of the process.
    static auto& libraries = *new std::map<std::string, std::unique_ptr<platform::DynamicLibrary>>;
    // The lock is held across the load itself, so two callers with the same path cannot both load
    // it; the second waits and finds the filled slot.
    std::lock_guard lock(mutex);
    // The map is keyed by the path as written, so two spellings of one file count as two entries.
    // Indexing adds an empty slot for a new path, which the failure branch below has to take out
    // again.
    auto& slot = libraries[path];
    if (!slot) {
        auto library = std::make_unique<platform::DynamicLibrary>();
        if (!library->Load(path)) {
            error = library->Error();
            // After the erase, slot refers to an element that no longer exists, so the function
            // must return here without touching it. A later call with the same path starts afresh
            // and tries the load again.
            libraries.erase(path);
            return nullptr;
        }
        // The slot is filled only after a successful load, so a stored entry is a loaded library.
        // The map keeps ownership and callers get a plain pointer they must not delete.
        slot = std::move(library);
    }
    return slot.get();
}

}  // namespace

// The receiver answers 0 to whatever message it gets. What the wrapper needs from it is its id,
// which PostToParent and SendToParent put into their messages as the sender.
CVidrelcontrolctrl1::CVidrelcontrolctrl1(QWidget* parent)
    : QWidget(parent), receiver_([](const platform::Message&) { return std::int64_t{0}; }, this) {}

// The control is deleted in the destructor's body, while receiver_ and the other members still
// exist. Left to the QWidget destructor, which deletes child widgets, it would go only after those
// members were gone, and a worker still posting through PostToParent would use a dead receiver_.
CVidrelcontrolctrl1::~CVidrelcontrolctrl1() {
    // The control stops its workers, which may still post through us.
    delete control_;
    control_ = nullptr;
}

// The texts are string literals, so the pointer stays valid for as long as the program runs and
// needs no freeing.
const char* CVidrelcontrolctrl1::CreateStatusText(CreateStatus status) {
    switch (status) {
        case CreateStatus::Ok: return "ok";
        case CreateStatus::NoLibrary: return "library not found or not loadable";
        case CreateStatus::NoEntryPoint: return "library has no DllGetClassObject";
        case CreateStatus::NoClass: return "class not in the library";
        case CreateStatus::NoControl: return "class makes no control";
    }
    // Reached only for a number outside the cases above. With no default label in the switch, a
    // compiler can warn when a new status is added without a text.
    return "?";
}

// Looks in two places, the registered path first and then the folder of the running program. An
// empty result means that neither gave a path, and Create turns it into NoLibrary.
std::string CVidrelcontrolctrl1::FindLibrary() {
    const std::string folder = platform::SettingsStore::UserFolder();
    if (!folder.empty()) {
        platform::SettingsStore store(folder);
        // This is the same key and value name that DllRegisterServer writes through RegisterClass,
        // so a change to the layout on one side must be made on the other too.
        const auto registered =
            store.GetString(std::string(kClassesKey) + "/CLSID/" + kControlClsid, "InprocServer32");
        // A relative path would depend on the working directory, so only an absolute one counts.
        // The access check passes over an entry whose file has since been removed or cannot be
        // read, and the search goes on beside the program.
        if (registered && !registered->empty() && registered->front() == '/' && ::access(registered->c_str(), R_OK) == 0)
            return *registered;
    }
    char self[PATH_MAX];
    // readlink adds no terminating zero, which is why the string below is built from the buffer
    // and the returned length. A result of 0 or -1 leaves no folder to look in.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string exe(self, static_cast<std::size_t>(n));
    // Keeps everything up to and including the last slash. For "/opt/app/viewer" the slash is at
    // index 8, so the first 9 characters, "/opt/app/", are kept and the library's file name is
    // added. Whether that file exists is not checked here; a failed load in Create shows it.
    return exe.substr(0, exe.find_last_of('/') + 1) + kLibraryFileName;
}

// Runs the steps in order and returns at the first that fails, with a status naming that step. An
// empty libraryPath asks FindLibrary for one. After a failure control_ is still null, so Create
// may be called again, with another path if wanted.
CVidrelcontrolctrl1::CreateStatus CVidrelcontrolctrl1::Create(const std::string& libraryPath, const char* classId) {
    // A second call keeps the existing control and reports Ok, whatever path or class it names.
    // One wrapper holds one control for its whole life.
    if (control_ != nullptr) return CreateStatus::Ok;
    const std::string path = libraryPath.empty() ? FindLibrary() : libraryPath;
    std::string error;
    platform::DynamicLibrary* library = path.empty() ? nullptr : LoadOnce(path, error);
    if (library == nullptr) return CreateStatus::NoLibrary;
    // Stored as soon as the library has loaded, so the path is known even when a later step fails.
    libraryPath_ = path;
    DllGetClassObjectFn getClassObject = nullptr;
    if (!library->Bind("DllGetClassObject", getClassObject)) return CreateStatus::NoEntryPoint;
    // The exported function takes a class id or a ProgID and returns null for a null or unknown
    // one, which becomes NoClass. The factory belongs to the library and is not deleted here.
    IVidrelClassFactory* factory = getClassObject(classId);
    if (factory == nullptr) return CreateStatus::NoClass;
    // The wrapper is passed twice, first as the parent widget and then as the site the control
    // calls back. The control may use the site from its constructor on, when control_ is not set
    // yet.
    control_ = factory->CreateControl(this, this);
    // A class can exist and still make no control: the library's property page factory returns
    // null here.
    if (control_ == nullptr) return CreateStatus::NoControl;
    // Events are connected before the control is shown, so one raised while it first appears
    // already reaches OnEvent.
    control_->Advise(this);
    control_->Widget()->setGeometry(rect());
    // Qt does not show a child added to a parent that is already visible, so the control has to be
    // shown explicitly.
    control_->Widget()->show();
    return CreateStatus::Ok;
}

// Null until Create has succeeded, so callers must test the result.
QWidget* CVidrelcontrolctrl1::ControlWidget() const { return control_ != nullptr ? control_->Widget() : nullptr; }

// The one gate to the control for the typed members below. args is passed by reference because a
// method may write into it: GetOcxInfo reads its three texts back from there. Without a control
// the answer is NotFound with an empty value, which is what lets those members be called before
// Create.
InvokeResult CVidrelcontrolctrl1::Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) {
    if (control_ == nullptr) return InvokeResult{DispStatus::NotFound, {}};
    return control_->Invoke(dispid, kind, args);
}

// Queues a message for the window set in notifyWindow_ and gives no result back. With no such
// window the message is dropped. The sender field carries the receiver's id, and the payload is
// moved, so its contents pass to the message.
void CVidrelcontrolctrl1::PostToParent(std::uint32_t number, std::int64_t lParam, platform::MessagePayload payload) {
    if (notifyWindow_ == platform::kNoWindow) return;
    platform::PostMessage(notifyWindow_, platform::Message{number, receiver_.Id(), lParam, std::move(payload)});
}

// Like PostToParent, but through SendMessage, which gives a result and takes a time limit in
// milliseconds and an optional cancel object. With no window set, it returns a default SendResult
// at once instead of using up the timeout.
platform::SendResult CVidrelcontrolctrl1::SendToParent(std::uint32_t number, std::int64_t lParam,
                                                       platform::MessagePayload payload, int timeoutMs,
                                                       platform::SendCancel* cancel) {
    if (notifyWindow_ == platform::kNoWindow) return {};
    return platform::SendMessage(notifyWindow_, platform::Message{number, receiver_.Id(), lParam, std::move(payload)},
                                 std::chrono::milliseconds(timeoutMs), cancel);
}

// A zero or negative size is ignored, so the control cannot shrink the wrapper to nothing. A real
// change of size leads to resizeEvent, which fits the control to the new area.
void CVidrelcontrolctrl1::RequestExtent(int width, int height) {
    if (width > 0 && height > 0) resize(width, height);
}

// Takes edges, not a size, with right and bottom lying just outside the area: left 10 and right
// 330 give a width of 320. An empty or reversed rectangle is ignored. The position counts from the
// wrapper's own parent, as setGeometry does for a child widget.
void CVidrelcontrolctrl1::RequestMove(int left, int top, int right, int bottom) {
    if (right > left && bottom > top) setGeometry(left, top, right - left, bottom - top);
}

int CVidrelcontrolctrl1::ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    return platform::ShowMessageBox(this, text, caption, type);
}

// The handler is optional. An event that comes in while none is set is dropped and is not kept for
// later.
void CVidrelcontrolctrl1::OnEvent(int dispid, const std::vector<Variant>& args) {
    if (onEvent) onEvent(dispid, args);
}

void CVidrelcontrolctrl1::resizeEvent(QResizeEvent* event) {
    // The control fills the wrapper, unless it is full screen on its own.
    if (control_ != nullptr && control_->Widget()->parentWidget() == this) control_->Widget()->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// ---- one member per DISPID ------------------------------------------------

void CVidrelcontrolctrl1::AboutBox() {
    // The shortest form of the members below: build the arguments, invoke, drop the result. -552
    // is the standard OLE number for an about box, which is why it stands apart from the others,
    // which count up from 1. A failure goes unnoticed by the caller.
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(-552, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::DoSayHello(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(1, InvokeKind::Method, a);
}

// The getters follow this shape: an empty argument list, kind Get, and the value only if the
// status is Ok. A failed call gives 0, which the caller cannot tell from a real 0. This is the
// control's own property 2, not the width of this widget.
std::int32_t CVidrelcontrolctrl1::GetWidth() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(2, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
// The setters pass the new value as the only argument with kind Put, under the same number as the
// getter. The result is not looked at, so a refused value shows only when the property is read
// back.
void CVidrelcontrolctrl1::SetWidth(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(2, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetHeight() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(3, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetHeight(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(3, InvokeKind::Put, a);
}

// A float property is read from the Variant's real field directly, not through one of the integer
// conversions. The setter must therefore wrap its value as R4, not I4.
float CVidrelcontrolctrl1::GetDisplayRate() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(4, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.real : float{};
}
void CVidrelcontrolctrl1::SetDisplayRate(float value) {
    std::vector<Variant> a{Variant::R4(value)};
    Invoke(4, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetAutoPlay() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(5, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetAutoPlay(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(5, InvokeKind::Put, a);
}

// A method with a result: 0 is also what comes back when the call did not reach the control, so 0
// by itself does not show that the control ran and refused.
std::int32_t CVidrelcontrolctrl1::Play() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(6, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

void CVidrelcontrolctrl1::Stop() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(7, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::Invalidate(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(8, InvokeKind::Method, a);
}

// Arguments are stored in the order of the parameters, because the control reads them by index, as
// CallSourceMethod does with a[0] and a[1]. Swapping two here would compile without complaint and
// change the meaning of the call.
void CVidrelcontrolctrl1::SetDisplayResolution(std::int32_t a0, std::int32_t a1) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(9, InvokeKind::Method, a);
}

// Text properties come from the Variant's text field, and a failed call gives an empty string. The
// result is a copy, so changing it does not touch the control.
std::string CVidrelcontrolctrl1::GetSource() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(10, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetSource(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(10, InvokeKind::Put, a);
}

// Unsigned parameters are wrapped as UI4 and signed ones as I4. The tag follows the parameter's
// type, so a value above 2147483647 does not turn negative on the way.
void CVidrelcontrolctrl1::MotionDetection(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::UI4(a1), Variant::UI4(a2), Variant::UI4(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(11, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::Watermark(std::uint32_t a0, std::uint32_t a1) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::UI4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(12, InvokeKind::Method, a);
}

// Five numbers and a text. The fourth is the only unsigned one, so it alone is UI4; ShowOSD2 has
// its unsigned value one place later.
void CVidrelcontrolctrl1::ShowOSD(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::uint32_t a3, std::int32_t a4, const std::string& a5) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::UI4(a3), Variant::I4(a4), Variant::Text(a5)};
    [[maybe_unused]] const InvokeResult r = Invoke(13, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::SnapShot(std::int32_t a0, std::int32_t a1, std::int32_t a2, const std::string& a3) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::Text(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(14, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The text sits between the two numbers. Record2 and AlarmRecord begin with the same three
// arguments and add a fourth number, each under its own DISPID.
std::int32_t CVidrelcontrolctrl1::Record(std::int32_t a0, const std::string& a1, std::int32_t a2) {
    std::vector<Variant> a{Variant::I4(a0), Variant::Text(a1), Variant::I4(a2)};
    [[maybe_unused]] const InvokeResult r = Invoke(15, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::int32_t CVidrelcontrolctrl1::GetBitRate() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(16, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetBitRate(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(16, InvokeKind::Put, a);
}

// A plain method without a getter. The wrapper keeps no copy of the two values, so a caller who
// needs them later has to remember them.
void CVidrelcontrolctrl1::SetAudio(std::int32_t a0, std::int32_t a1) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(17, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetAudioCodingRule() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(18, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetAudioCodingRule(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(18, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetAudioBitRule() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(19, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetAudioBitRule(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(19, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetFrameRate() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(20, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetFrameRate(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(20, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetMotionCount() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(21, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetMotionCount(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(21, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetAudioVolume() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(22, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetAudioVolume(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(22, InvokeKind::Put, a);
}

// Asks the control on each call and caches nothing, so the answer can change from one call to the
// next.
std::int32_t CVidrelcontrolctrl1::GetIsPlaying() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(23, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
// The put is passed on like any other; whether the property accepts it is for the control to
// decide.
void CVidrelcontrolctrl1::SetIsPlaying(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(23, InvokeKind::Put, a);
}

void CVidrelcontrolctrl1::SkipErrorStream(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(24, InvokeKind::Method, a);
}

// A time in milliseconds. The control's StartInterPhone copies it into the talk-back endpoint when
// it starts, so a change made while talk-back runs counts from the next start.
std::int32_t CVidrelcontrolctrl1::GetDisconnectionTimeOut() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(25, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetDisconnectionTimeOut(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(25, InvokeKind::Put, a);
}

// Also in milliseconds, and also read by the control's StartInterPhone at the moment talk-back
// starts.
std::int32_t CVidrelcontrolctrl1::GetReconnectionDuration() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(26, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetReconnectionDuration(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(26, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetWidthBS() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(27, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetWidthBS(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(27, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetHeightBS() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(28, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetHeightBS(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(28, InvokeKind::Put, a);
}

void CVidrelcontrolctrl1::ToAVI(const std::string& a0, const std::string& a1) {
    std::vector<Variant> a{Variant::Text(a0), Variant::Text(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(29, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::ShowTime(std::int32_t a0, std::uint32_t a1) {
    std::vector<Variant> a{Variant::I4(a0), Variant::UI4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(30, InvokeKind::Method, a);
}

// The boolean getters test the integer field, so a non-zero number reads as true. Their setters
// take a 32-bit number and send it as I4 without first reducing it to 0 or 1.
bool CVidrelcontrolctrl1::GetUseRGB() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(31, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}
void CVidrelcontrolctrl1::SetUseRGB(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(31, InvokeKind::Put, a);
}

// Eight 16-bit values, each wrapped as UI2, so each can hold 0 to 65535. A larger argument is
// already cut to 16 bits by the conversion at the call, before this body runs. The numbers 33 and
// 34 have no member here; the next one is 35.
void CVidrelcontrolctrl1::SetCutPixels(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2, std::uint16_t a3, std::uint16_t a4, std::uint16_t a5, std::uint16_t a6, std::uint16_t a7) {
    std::vector<Variant> a{Variant::UI2(a0), Variant::UI2(a1), Variant::UI2(a2), Variant::UI2(a3), Variant::UI2(a4), Variant::UI2(a5), Variant::UI2(a6), Variant::UI2(a7)};
    [[maybe_unused]] const InvokeResult r = Invoke(32, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::ShowOcx(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(35, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::SetStopState(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(36, InvokeKind::Method, a);
}

// Takes no arguments, so an empty list is passed. Nothing is remembered here about the pause, and
// FileContinue can be called without a FilePause before it.
void CVidrelcontrolctrl1::FilePause() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(37, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::FileContinue() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(38, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::MoveRectFrontPlay(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::I4(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(39, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::StartOnlyRecord(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(41, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::StopOnlyRecord() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(42, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::StartInterPhone(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(43, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The control answers 1 even when no talk-back exists, so a 0 here means the call did not get
// through. It hands the worker a stop time of 10000 milliseconds, so this call may take a while to
// return.
std::int32_t CVidrelcontrolctrl1::StopInterPhone() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(44, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// Gives 1 only while talk-back is connected. After a successful StartInterPhone it can still be 0
// until the connection stands, so a 0 does not mean that the start failed.
std::int32_t CVidrelcontrolctrl1::IsInterPhoneRun() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(45, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The only member here with output parameters. It passes three empty text slots, which the control
// fills through the argument list.
std::int32_t CVidrelcontrolctrl1::GetOcxInfo(std::string& a0, std::string& a1, std::string& a2) {
    std::vector<Variant> a{Variant::OutText(), Variant::OutText(), Variant::OutText()};
    [[maybe_unused]] const InvokeResult r = Invoke(46, InvokeKind::Method, a);
    // The texts are copied out only when the call succeeded and returned a non-zero number.
    // Otherwise the caller's strings keep what they held before, so they should be cleared
    // beforehand if old contents could mislead.
    if (r.status == DispStatus::Ok && r.value.AsI4() != 0) a0 = a[0].text;
    if (r.status == DispStatus::Ok && r.value.AsI4() != 0) a1 = a[1].text;
    if (r.status == DispStatus::Ok && r.value.AsI4() != 0) a2 = a[2].text;
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::string CVidrelcontrolctrl1::GetOcxVer() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(47, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
// The put goes through the same path as the others. Nothing is stored in the wrapper, so GetOcxVer
// returns whatever the control then holds.
void CVidrelcontrolctrl1::SetOcxVer(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(47, InvokeKind::Put, a);
}

std::string CVidrelcontrolctrl1::GetOcxLastWrite() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(48, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetOcxLastWrite(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(48, InvokeKind::Put, a);
}

std::string CVidrelcontrolctrl1::GetOcxFileName() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(49, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetOcxFileName(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(49, InvokeKind::Put, a);
}

// Named like a property getter, but invoked with kind Method and without a matching setter. The
// kind is part of the request, so changing it to Get would ask the control for something else.
std::int32_t CVidrelcontrolctrl1::GetRecTotalTime() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(50, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// Also a method, not a property, and signed. Without a control it gives 0, the same as a playback
// that stands at its beginning.
std::int32_t CVidrelcontrolctrl1::GetCurPlaybackTime() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(51, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::int32_t CVidrelcontrolctrl1::GetFileRecTime(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(52, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// A jump gives no result, while FileForward and FileRewind return a number. The number 53 is not
// used here, which is why this one follows 52.
void CVidrelcontrolctrl1::FileJump(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(54, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetEnableAudio() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(55, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetEnableAudio(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(55, InvokeKind::Put, a);
}

void CVidrelcontrolctrl1::IFrame2Jpeg(std::int32_t a0, const std::string& a1) {
    std::vector<Variant> a{Variant::I4(a0), Variant::Text(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(56, InvokeKind::Method, a);
}

// The second float property: read from the real field and written as R4, as for DisplayRate.
float CVidrelcontrolctrl1::GetPlayFrameRate() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(57, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.real : float{};
}
void CVidrelcontrolctrl1::SetPlayFrameRate(float value) {
    std::vector<Variant> a{Variant::R4(value)};
    Invoke(57, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetClientCode() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(58, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetClientCode(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(58, InvokeKind::Put, a);
}

// FileRewind is the counterpart, with the same argument and result types under the next number,
// 60.
std::int32_t CVidrelcontrolctrl1::FileForward(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(59, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::int32_t CVidrelcontrolctrl1::FileRewind(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(60, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

void CVidrelcontrolctrl1::FullScreen(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(61, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::SetAudioTransMode(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(62, InvokeKind::Method, a);
}

// Reading and writing the record volume are two methods with numbers of their own, 63 and 64,
// instead of one property with a Get and a Put. AudioVolume, in contrast, shares number 22 for
// both directions.
std::int32_t CVidrelcontrolctrl1::GetRecordVolume() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(63, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

void CVidrelcontrolctrl1::SetRecordVolume(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(64, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetSaveAvi() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(65, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetSaveAvi(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(65, InvokeKind::Put, a);
}

// The call runs on the caller's thread and returns when the control does. A result of 0 also
// covers the case where there is no control to ask.
std::int32_t CVidrelcontrolctrl1::CheckConnection(const std::string& a0, std::int32_t a1, std::int32_t a2) {
    std::vector<Variant> a{Variant::Text(a0), Variant::I4(a1), Variant::I4(a2)};
    [[maybe_unused]] const InvokeResult r = Invoke(66, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// This and the region calls after it are separate requests. The wrapper keeps nothing between them
// and does not check their order, so beginning, editing and ending are the caller's business.
void CVidrelcontrolctrl1::SetMDRegionBegin(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(68, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::SetEditMDRegionIndex(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(69, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::RemoveMDRegion(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(70, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::SetMDRegionEnd() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(71, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::ShowMDRegion(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(72, InvokeKind::Method, a);
}

// Setter and getter are separate methods, 73 and 74, as with the record volume; the next pair, 75
// and 76, is built the same way. The values are unsigned, hence UI4 on the way in and AsUI4 on the
// way out.
void CVidrelcontrolctrl1::SetMotionReply(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(73, InvokeKind::Method, a);
}

std::uint32_t CVidrelcontrolctrl1::GetMotionReply() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(74, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

void CVidrelcontrolctrl1::SetGPIOReply(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(75, InvokeKind::Method, a);
}

std::uint32_t CVidrelcontrolctrl1::GetGPIOReply() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(76, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

// Passes two separate texts in the order given. The UserAndPwd property, number 83, carries a
// single text instead, so the two are not interchangeable.
void CVidrelcontrolctrl1::SetAccountsPassword(const std::string& a0, const std::string& a1) {
    std::vector<Variant> a{Variant::Text(a0), Variant::Text(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(77, InvokeKind::Method, a);
}

// The result is unsigned and 0 on a failed call. StopEventChannel has no result to match it.
std::uint32_t CVidrelcontrolctrl1::StartEventChannel() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(78, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

void CVidrelcontrolctrl1::StopEventChannel() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(79, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetExceptState() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(80, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetExceptState(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(80, InvokeKind::Put, a);
}

// Only passes the request on. The wrapper's own geometry changes in RequestMove, when the control
// calls back as its site.
void CVidrelcontrolctrl1::MoveOcx(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::I4(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(81, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::CatchFrame2YUV() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(82, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::string CVidrelcontrolctrl1::GetUserAndPwd() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(83, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetUserAndPwd(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(83, InvokeKind::Put, a);
}

void CVidrelcontrolctrl1::RotateImage(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(84, InvokeKind::Method, a);
}

// A signed number handed through as it is. No range is checked here, so limits, if there are any,
// are up to the control.
std::int32_t CVidrelcontrolctrl1::GetRecFileTimeExt() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(85, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetRecFileTimeExt(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(85, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetPlaybackLoop() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(86, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetPlaybackLoop(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(86, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetShowWatermark() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(87, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetShowWatermark(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(87, InvokeKind::Put, a);
}

// The control gives -1 when its source is not a playing push source. It gives 0 when the size is
// negative, larger than the data, or the frame is not taken, and the size itself on success. With
// 500 bytes, a size of 400 can return 400, while 600 returns 0.
std::int32_t CVidrelcontrolctrl1::StreamInput(const std::vector<std::uint8_t>& a0, std::int32_t a1) {
    // The bytes and their count travel as two arguments. The count may be smaller than the data,
    // in which case only that many leading bytes are pushed.
    std::vector<Variant> a{Variant::Bytes(a0), Variant::I4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(88, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::int32_t CVidrelcontrolctrl1::GetStreamPIRate() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(89, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetStreamPIRate(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(89, InvokeKind::Put, a);
}

void CVidrelcontrolctrl1::PtzControl(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(90, InvokeKind::Method, a);
}

// Record with one more number at the end, under its own DISPID 91. The argument count differs, so
// the two numbers cannot be exchanged.
std::int32_t CVidrelcontrolctrl1::Record2(std::int32_t a0, const std::string& a1, std::int32_t a2, std::int32_t a3) {
    std::vector<Variant> a{Variant::I4(a0), Variant::Text(a1), Variant::I4(a2), Variant::I4(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(91, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// Not a second form of the same request for the control: PtzControl sends one text under 90, this
// one a text and two numbers under 92.
void CVidrelcontrolctrl1::PtzControl2(const std::string& a0, std::int32_t a1, std::int32_t a2) {
    std::vector<Variant> a{Variant::Text(a0), Variant::I4(a1), Variant::I4(a2)};
    [[maybe_unused]] const InvokeResult r = Invoke(92, InvokeKind::Method, a);
}

// Five signed numbers in parameter order with a signed result. It is a single call, unlike the
// region calls 68 to 72, which each carry at most one argument.
std::int32_t CVidrelcontrolctrl1::SetMotionRegion(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::I4(a3), Variant::I4(a4)};
    [[maybe_unused]] const InvokeResult r = Invoke(93, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The FourWay properties, numbers 94 to 107, are unsigned in both directions. They use UI4 and
// AsUI4, so the full range up to 4294967295 passes through unchanged.
std::uint32_t CVidrelcontrolctrl1::GetFourWayOpen() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(94, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayOpen(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(94, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayIdentity() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(95, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayIdentity(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(95, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayIndex() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(96, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayIndex(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(96, InvokeKind::Put, a);
}

// The four Hwnd properties have consecutive numbers: property n is 96 + n, so the third is 99.
// Renumbering one would make it collide with a neighbour.
std::uint32_t CVidrelcontrolctrl1::GetFourWayHwnd1() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(97, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
// Carries a plain 32-bit number. The wrapper neither looks up a window by it nor takes ownership
// of anything.
void CVidrelcontrolctrl1::SetFourWayHwnd1(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(97, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayHwnd2() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(98, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayHwnd2(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(98, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayHwnd3() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(99, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayHwnd3(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(99, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayHwnd4() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(100, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayHwnd4(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(100, InvokeKind::Put, a);
}

// The Show properties follow directly on the Hwnd ones: property n is 100 + n, so the third is
// 103. Each is set by a call of its own, so the control sees four separate changes, not one.
std::uint32_t CVidrelcontrolctrl1::GetFourWayShow1() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(101, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayShow1(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(101, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayShow2() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(102, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayShow2(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(102, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayShow3() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(103, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayShow3(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(103, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayShow4() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(104, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayShow4(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(104, InvokeKind::Put, a);
}

// A further unsigned number outside the run of four, with its own DISPID 105. It is passed on
// without being compared with the four before it.
std::uint32_t CVidrelcontrolctrl1::GetFourWayMasterHwnd() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(105, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayMasterHwnd(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(105, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayServerMode() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(106, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayServerMode(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(106, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetFourWayShowMode() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(107, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetFourWayShowMode(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(107, InvokeKind::Put, a);
}

// A switch held as an unsigned number, not a bool, so the caller gets the stored number back and
// should test it against zero.
std::uint32_t CVidrelcontrolctrl1::GetNotifyMousePosToServer() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(108, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetNotifyMousePosToServer(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(108, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetUnicodeOSD() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(109, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetUnicodeOSD(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(109, InvokeKind::Put, a);
}

// ShowTime takes one signed and one unsigned number; this form takes five, with the unsigned one
// fourth. It is a separate method, 110, not an overload chosen by the argument count.
void CVidrelcontrolctrl1::ShowTime2(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::uint32_t a3, std::int32_t a4) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::UI4(a3), Variant::I4(a4)};
    [[maybe_unused]] const InvokeResult r = Invoke(110, InvokeKind::Method, a);
}

// One signed number more than ShowOSD, placed before the unsigned one, which therefore moves from
// fourth to fifth place. The text stays last.
void CVidrelcontrolctrl1::ShowOSD2(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::uint32_t a4, std::int32_t a5, const std::string& a6) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::I4(a3), Variant::UI4(a4), Variant::I4(a5), Variant::Text(a6)};
    [[maybe_unused]] const InvokeResult r = Invoke(111, InvokeKind::Method, a);
}

// Eight numbers, of which only the seventh is unsigned. With so many arguments of like type the
// compiler cannot catch a swap, so the order has to be kept with care.
void CVidrelcontrolctrl1::DrawRect(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4, std::int32_t a5, std::uint32_t a6, std::int32_t a7) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2), Variant::I4(a3), Variant::I4(a4), Variant::I4(a5), Variant::UI4(a6), Variant::I4(a7)};
    [[maybe_unused]] const InvokeResult r = Invoke(112, InvokeKind::Method, a);
}

std::uint32_t CVidrelcontrolctrl1::GetEnableAlarmPreRecord() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(113, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetEnableAlarmPreRecord(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(113, InvokeKind::Put, a);
}

// Set apart from EnableAlarmPreRecord, number 113. Writing one property here does not write the
// other, so a caller who wants both has to set both.
std::uint32_t CVidrelcontrolctrl1::GetAlarmPreRecordTime() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(114, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetAlarmPreRecordTime(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(114, InvokeKind::Put, a);
}

// The same argument types as Record2, so only the number 115 tells the two requests apart.
std::int32_t CVidrelcontrolctrl1::AlarmRecord(std::int32_t a0, const std::string& a1, std::int32_t a2, std::int32_t a3) {
    std::vector<Variant> a{Variant::I4(a0), Variant::Text(a1), Variant::I4(a2), Variant::I4(a3)};
    [[maybe_unused]] const InvokeResult r = Invoke(115, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::uint32_t CVidrelcontrolctrl1::GetOpenRefRegionMD() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(116, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetOpenRefRegionMD(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(116, InvokeKind::Put, a);
}

std::uint32_t CVidrelcontrolctrl1::GetNotifyKeyEventToServer() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(117, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetNotifyKeyEventToServer(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(117, InvokeKind::Put, a);
}

// The argument goes to the control unchecked, and a number it does not know may look the same to
// the caller as a real 0.
std::int32_t CVidrelcontrolctrl1::SpecialGetObralVariant(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(118, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// This is the scripted call, number 119, on the hosted control. The sync threads of other controls
// do not come this way: they use the function of the same name on the control's registered sync
// target.
std::uint32_t CVidrelcontrolctrl1::SyncPlaybackTime(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(119, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

// Takes a text, unlike the sync target's function of the same name, which has no argument and
// answers from the control's current source. A result of 0 is also what a failed call gives.
std::uint32_t CVidrelcontrolctrl1::GetFileStartTime(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(120, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

bool CVidrelcontrolctrl1::GetEnableStateIcon() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(121, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}
void CVidrelcontrolctrl1::SetEnableStateIcon(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(121, InvokeKind::Put, a);
}

// Takes no arguments and returns a signed number; 0 is also the answer when no control exists.
std::int32_t CVidrelcontrolctrl1::ReversePlay() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(122, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// Reads as a method under 123, whereas ShowMDRegion writes under 72. The two are not one property,
// so they have to be kept apart when numbers are changed.
std::uint32_t CVidrelcontrolctrl1::GetMDRegionShow() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(123, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}

bool CVidrelcontrolctrl1::GetTryOverlay() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(124, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}
void CVidrelcontrolctrl1::SetTryOverlay(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(124, InvokeKind::Put, a);
}

// An unsigned number first, then the text, each with the tag of its type. An empty text is passed
// on as such and not left out.
void CVidrelcontrolctrl1::SetVideoLossString(std::uint32_t a0, const std::string& a1) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::Text(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(125, InvokeKind::Method, a);
}

// Both values cross as 32-bit numbers. The wrapper does not call anything through them and keeps
// no copy.
void CVidrelcontrolctrl1::SetAudioCallbackFunction(std::uint32_t a0, std::uint32_t a1) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::UI4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(126, InvokeKind::Method, a);
}

void CVidrelcontrolctrl1::SetVideoCallbackFunction(std::uint32_t a0, std::uint32_t a1) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::UI4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(127, InvokeKind::Method, a);
}

// Uses the same two unsigned arguments as the callback function calls before it, but a different
// number, 128, so the control can tell what kind of target is meant.
void CVidrelcontrolctrl1::SetAudioCallbackWindow(std::uint32_t a0, std::uint32_t a1) {
    std::vector<Variant> a{Variant::UI4(a0), Variant::UI4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(128, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetEnableLiveViewDelay() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(129, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetEnableLiveViewDelay(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(129, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetEnableRescaleColor() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(130, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetEnableRescaleColor(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(130, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetRecTotalSize() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(131, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The control builds its talk-back object anew at each StartInterPhone, with the type it holds at
// that moment. A new type therefore does not change talk-back that is already running.
void CVidrelcontrolctrl1::Set2WayAudioType(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(132, InvokeKind::Method, a);
}

std::int32_t CVidrelcontrolctrl1::GetDeinterlaceFlag() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(133, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetDeinterlaceFlag(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(133, InvokeKind::Put, a);
}

// A boolean property like UseRGB: read as non-zero, written as a 32-bit number. Unlike FilePause
// and FileContinue, one property covers both directions.
bool CVidrelcontrolctrl1::GetRecordPause() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(134, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}
void CVidrelcontrolctrl1::SetRecordPause(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(134, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetAdapterCount() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(135, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// A setter by name, but a method with a result: false means that the control refused or that the
// call did not reach it.
bool CVidrelcontrolctrl1::SetSelectAdapter(std::int32_t a0) {
    std::vector<Variant> a{Variant::I4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(136, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}

// In the control this value is an id from the sync registry, not an address. Ids count up from 1,
// so 0 means that there is none. Give it to another control's SetMultiplSyncObj to have that
// control keep this one in step.
std::uint32_t CVidrelcontrolctrl1::GetOcxPtr() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(137, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsUI4() : std::uint32_t{};
}
void CVidrelcontrolctrl1::SetOcxPtr(std::uint32_t value) {
    std::vector<Variant> a{Variant::UI4(value)};
    Invoke(137, InvokeKind::Put, a);
}

// Two texts in and a signed number out. GetCtrlEvent and GetCtrlEventType return text instead, so
// an empty string from them may mean nothing to report or a failed call.
std::int32_t CVidrelcontrolctrl1::CtrlDevice(const std::string& a0, const std::string& a1) {
    std::vector<Variant> a{Variant::Text(a0), Variant::Text(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(138, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

std::string CVidrelcontrolctrl1::GetCtrlEvent() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(139, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}

std::string CVidrelcontrolctrl1::GetCtrlEventType() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(140, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}

// The list comes back as one text, which the wrapper neither splits nor checks.
// GetDeviceRecordTypeList, number 148, takes one number more.
std::string CVidrelcontrolctrl1::GetDeviceRecordList(std::int32_t a0, std::int32_t a1) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1)};
    [[maybe_unused]] const InvokeResult r = Invoke(141, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}

// Makes the control's sync object on the first call and keeps it on later ones, with 1 as the
// answer each time. Call it before SetMultiplSyncObj, because ids handed over without a sync
// object are ignored.
std::int32_t CVidrelcontrolctrl1::SetMultiplSyncHost() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(142, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// Expects the OcxPtr value of the control that is to follow. An id of 0 is ignored, as is a call
// made before SetMultiplSyncHost, and no result tells the caller so.
void CVidrelcontrolctrl1::SetMultiplSyncObj(std::uint32_t a0) {
    std::vector<Variant> a{Variant::UI4(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(143, InvokeKind::Method, a);
}

// Makes the sync object itself if SetMultiplSyncHost was not called, though ids passed earlier are
// then already lost. It returns 1 both for a fresh start and for a sync that is already running,
// and 0 if the start fails. The usual order is host, objects, start.
std::int32_t CVidrelcontrolctrl1::StartMultiplSync() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(144, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}

// The control stops the sync but keeps its sync object, so StartMultiplSync can be called again
// without a new SetMultiplSyncHost. Without a sync object the call does nothing.
void CVidrelcontrolctrl1::StopMultiplSync() {
    std::vector<Variant> a{};
    [[maybe_unused]] const InvokeResult r = Invoke(145, InvokeKind::Method, a);
}

// False covers both a file that was not found and a call that failed, so it is no proof that the
// file is absent.
bool CVidrelcontrolctrl1::SearchFile(const std::string& a0) {
    std::vector<Variant> a{Variant::Text(a0)};
    [[maybe_unused]] const InvokeResult r = Invoke(146, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}

// The text passes in both directions unchanged. The wrapper does not test that the folder exists
// or add a closing slash.
std::string CVidrelcontrolctrl1::GetRecordPath() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(147, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetRecordPath(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(147, InvokeKind::Put, a);
}

std::string CVidrelcontrolctrl1::GetDeviceRecordTypeList(std::int32_t a0, std::int32_t a1, std::int32_t a2) {
    std::vector<Variant> a{Variant::I4(a0), Variant::I4(a1), Variant::I4(a2)};
    [[maybe_unused]] const InvokeResult r = Invoke(148, InvokeKind::Method, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}

// The last of the boolean properties, read and written in the same way as UseRGB. Note that the
// setter's parameter is a number, so a caller may pass values other than 0 and 1.
bool CVidrelcontrolctrl1::GetEnableLiveViewRetry() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(149, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.integer != 0 : bool{};
}
void CVidrelcontrolctrl1::SetEnableLiveViewRetry(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(149, InvokeKind::Put, a);
}

std::string CVidrelcontrolctrl1::GetSnapshotPath() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(150, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.text : std::string{};
}
void CVidrelcontrolctrl1::SetSnapshotPath(const std::string& value) {
    std::vector<Variant> a{Variant::Text(value)};
    Invoke(150, InvokeKind::Put, a);
}

// Video and audio queues have separate limits under 151 and 152, so raising one leaves the other
// as it was.
std::int32_t CVidrelcontrolctrl1::GetVideoMaxQueue() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(151, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetVideoMaxQueue(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(151, InvokeKind::Put, a);
}

std::int32_t CVidrelcontrolctrl1::GetAudioMaxQueue() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(152, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetAudioMaxQueue(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(152, InvokeKind::Put, a);
}

// Signed, so a negative value can be passed in both directions. A reading of 0 may be a real
// setting or a failed call. New properties need a number that no member above uses already.
std::int32_t CVidrelcontrolctrl1::GetBrightness() {
    std::vector<Variant> a;
    const InvokeResult r = Invoke(153, InvokeKind::Get, a);
    return r.status == DispStatus::Ok ? r.value.AsI4() : std::int32_t{};
}
void CVidrelcontrolctrl1::SetBrightness(std::int32_t value) {
    std::vector<Variant> a{Variant::I4(value)};
    Invoke(153, InvokeKind::Put, a);
}

}  // namespace player
