#pragma once

// The program is a GUI-subsystem program: Windows gives it no console. When
// it is started from one (cmd, PowerShell), its log and its standard output
// go there all the same.

namespace tarnwick::host::win32 {

// Standard streams that are already redirected (to a file or a pipe) stay
// as they are; the others are attached to the console of the parent
// process, when it has one. Without one, writing to them does nothing and
// is no error. Call first thing in main.
void attach_parent_console();

}  // namespace tarnwick::host::win32
