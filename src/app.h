#pragma once

#include <QApplication>

#include <chrono>
#include <memory>

class QThread;

namespace app {

// The application object with translation, name, layout direction and theme in place. The
// arguments must outlive it, as Qt requires.
std::unique_ptr<QApplication> create_app(int& argc, char** argv);

// A worker whose owner went away while it ran (a dialog closed mid-sign-in, a banner deleted
// with the window) and that still uses the process's globals: it finishes and deletes itself
// on its own, and the process waits for it before tearing those globals down. Call on the UI
// thread.
void outlive_owner(QThread* worker);

// Waits up to `timeout` for every such worker; false when one still runs (the caller must then
// end the process without tearing anything down). Call on the UI thread.
bool wait_for_orphans(std::chrono::milliseconds timeout);

} // namespace app
