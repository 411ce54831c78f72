#include "app.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/theme.h"

namespace app {

std::unique_ptr<QApplication> create_app(int& argc, char** argv) {
    // The language must be known before the first widget exists.
    locale_service::initialize();
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(locale_service::tr(strings::APP_NAME));
    // Sets the direction for the current language and again on every switch.
    locale_service::follow_layout_direction(application.get());
    theme::apply_theme(application.get());
    return application;
}

} // namespace app
