#pragma once

class AppleStepper;
class QString;

// Names the stepper's minus and plus buttons after the field they change ("Decrease Order"), in
// the current language: on screen they show only the symbols.
void name_stepper_buttons(AppleStepper* stepper, const QString& field);
