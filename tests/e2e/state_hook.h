#pragma once

class MainWindow;

namespace e2e {

// Test builds only. With QUILLMARK_E2E_STATE=<file> set, the program writes what its window
// shows, and where its controls are on the screen, to <file> as JSON every 100 ms (written to a
// temporary file and renamed, so a reader never sees half of it). The end-to-end journey
// checks each step against it and aims its real clicks with it. Nothing without the variable.
void install_state_hook(MainWindow* window);

} // namespace e2e
