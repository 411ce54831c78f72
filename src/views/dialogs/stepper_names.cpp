/*
 * Fills the field's name into both texts and sets them once, so a caller must repeat the call
 * after a change of language or field name.
 */
#include "views/dialogs/stepper_names.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"

#include <QPushButton>

void name_stepper_buttons(AppleStepper* stepper, const QString& field) {
    const locale_service::Placeholders values{{QStringLiteral("field"), field}};
    stepper->minus_button()->setAccessibleName(
        locale_service::tr(strings::A11Y_DIALOG_STEP_DOWN, values));
    stepper->plus_button()->setAccessibleName(
        locale_service::tr(strings::A11Y_DIALOG_STEP_UP, values));
}
