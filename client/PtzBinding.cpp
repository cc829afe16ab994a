/*
 * Turns a numeric camera command into either driver text or a device code, depending on the
 * target's source kind. CopyCameraPtz fills the binding's fields, InitPtzInstance then builds a
 * driver instance from them, and PtzControl sends single commands. The cruise flag lives in the
 * target and is shared by both routes, so one command code alternates between starting and
 * stopping.
 */
#include "client/PtzBinding.h"

#include <cstring>

#include "client/ServerData.h"

namespace client {

bool InitPtzInstance(server::PtzDriver& driver) {
    if (!driver.IsLoaded() || !driver.GetSupportProtocols || !driver.CreatePTZInstance ||
        !driver.SetPTZSettings || !driver.Destroy)
        return false;
    const char* const* protocols = driver.GetSupportProtocols();
    if (!protocols || !protocols[0]) return false;
    // The protocol list ends with a null pointer, so its length has to be counted before the
    // selected index can be checked.
    int count = 0;
    while (protocols[count]) ++count;
    if (driver.selectedProtocol < 0 || driver.selectedProtocol >= count) return false;
    // Destroy comes after all the checks, so a failed call never leaves the driver without its
    // earlier instance.
    driver.Destroy();
    driver.CreatePTZInstance(protocols[driver.selectedProtocol]);
    const ptz::PtzSerialSettings serial{driver.baudRate, 8, 0, 0};
    driver.SetPTZSettings(0, driver.address, driver.selectedDomeType, &serial);
    return true;
}

void CopyCameraPtz(server::PtzDriver& driver, const ClientCameraRecord& camera) {
    // Only fields change here. Protocol, dome type, baud rate and address reach the driver at the
    // next InitPtzInstance, which also checks the protocol index; the direction flag is read anew
    // for each command.
    driver.selectedProtocol = camera.ptzProtocol;
    driver.selectedDomeType = camera.ptzType;
    driver.baudRate = camera.ptzBaudRate;
    driver.address = camera.ptzAddress;
    driver.directionFlag = camera.ptzDirect == 1 ? 1 : 0;
}

namespace {

// Writes the driver's text for code into text; false when the code has no
// driver call.
bool DriverText(server::PtzDriver& driver, IPtzTarget& target, int code, int parameter, char* text) {
    const bool reversed = driver.directionFlag == 1;
    auto move = [&](int direction) {
        // A driver without this function leaves the text empty while the command still counts as
        // handled; PtzControl then finds nothing to send.
        if (driver.Move) driver.Move(direction, text, 0);
    };
    auto action = [&](int which, int on) {
        if (driver.Action) driver.Action(which, on, text, 0);
    };
    switch (code) {
        case 0:
            move(0);
            return true;
        case 1:
            // Reversal swaps 3 with 4 here and 1 with 2 below; the other commands ignore the flag.
            move(reversed ? 4 : 3);
            return true;
        case 2:
            move(reversed ? 3 : 4);
            return true;
        case 3:
            move(reversed ? 2 : 1);
            return true;
        case 4:
            move(reversed ? 1 : 2);
            return true;
        case 5:
            action(3, 0);
            return true;
        case 6:
            action(3, 1);
            return true;
        case 7:
            action(4, 1);
            return true;
        case 8:
            action(1, 0);
            return true;
        case 9:
            action(1, 1);
            return true;
        case 10:
            action(2, 0);
            return true;
        case 11:
            if (driver.SetPreset) driver.SetPreset(parameter, text, 0);
            return true;
        case 12:
            if (driver.Reset) driver.Reset(parameter, text, 0);
            return true;
        case 13:
            if (driver.CallPreset) driver.CallPreset(parameter, text, 0);
            return true;
        case 14: {
            bool& cruising = target.CruiseFlag();
            // The flag holds the state before this command: the first call sends action 8 and sets
            // it, the second sends 7 and clears it.
            action(cruising ? 7 : 8, 0);
            cruising = !cruising;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void PtzControl(server::PtzDriver& driver, IPtzTarget* target, int code, int parameter) {
    if (!driver.IsLoaded() || !target || target->PlayState() == 0) return;
    const int kind = target->SourceKind();
    if (kind == 0 || kind == 2) {
        char text[ptz::kCommandBufferSize];
        // An untouched buffer must read as an empty string, because that is how a missing driver
        // call is recognised below.
        std::memset(text, 0, sizeof text);
        if (code < 0 || code > 18 || !DriverText(driver, *target, code, parameter, text)) return;
        text[sizeof text - 1] = '\0';
        // No instance, or a code without a call: there is nothing to send.
        if (text[0] == '\0') return;
        target->PlayerPtzControl(text);
    } else if (kind >= 3 && kind <= 6) {
        if (code == 14) {
            bool& cruising = target->CruiseFlag();
            // Device libraries get two separate codes: 15 while the flag is clear, 14 once it is
            // set. Other codes pass through unchanged.
            code = cruising ? 14 : 15;
            cruising = !cruising;
        }
        target->DevicePtzControl(code, parameter);
    }
}

}  // namespace client
