#pragma once

#include <QApplication>

#include <memory>

namespace app {

// The application object with translation, name, layout direction and theme in place. The
// arguments must outlive it, as Qt requires.
std::unique_ptr<QApplication> create_app(int& argc, char** argv);

} // namespace app
