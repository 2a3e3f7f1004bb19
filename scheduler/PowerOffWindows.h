#pragma once

#include "PowerOff.h"

#include <functional>
#include <memory>
#include <string>

namespace vesperkeep {

// The last step of the Windows power-off, ExitWindowsEx(flags, reason), non-zero on success.
// Tests put a recorder in its place so that the machine running them stays up; the privilege
// steps before it run for real.
using TExitWindowsCall = std::function<int(unsigned flags, unsigned long reason)>;

int SystemExitWindows(unsigned flags, unsigned long reason);

// Enables the shutdown privilege in this process's token where the system lets it; a refused
// token, look-up or change is left for the power-off call that follows to report by refusing.
void EnableShutdownPrivilege();

// Enables the shutdown privilege where the system has one, then asks `exitWindows` with the
// ExitWindowsEx flags and PowerOffReason. Returns whether it answered non-zero; reports nothing.
bool PowerOffComputer(unsigned flags, const TExitWindowsCall& exitWindows);

// How a refused power-off is told: the system's text for the error and its number, "Access is
// denied (error 5)".
std::string RefusalText(unsigned long error);

// The forced power-off through `exitWindows`; a refusal reaches the callback with RefusalText
// of the error it set. SystemPowerOff() is this with SystemExitWindows.
std::unique_ptr<TPowerOff> WindowsPowerOff(TExitWindowsCall exitWindows);

} // namespace vesperkeep
