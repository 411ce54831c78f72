#pragma once

namespace e2e {

// Test builds only. With QUILLMARK_E2E_STATE=<file> set, the program writes what it shows from
// its first dialog on (the windows, the modal dialog with its fields, checks and error lines,
// the main window's pages), and where its controls are on the screen, to <file> as JSON every
// 100 ms (written to a temporary file and renamed, so a reader never sees half of it). Password
// fields are reported by their length only. The end-to-end scripts check each step against it
// and aim their real input with it. While a file <file>.grab exists, the program saves a picture
// of each shown window beside <file> and renames the request to <file>.grabbed. Nothing without
// the variable.
void install_state_hook();

} // namespace e2e
