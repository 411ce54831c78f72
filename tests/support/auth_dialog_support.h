#pragma once

#include "support/localbase_fixture.h"

#include <QColor>
#include <QString>

#include <memory>

class QWidget;

// What the sign-in and registration dialog tests share: the two backends they are tried
// against and the colour check of their themed fields.
class AuthBackends {
public:
    AuthBackends();

    // False when either server could not be started; error() says why.
    bool ok() const;
    QString error() const;

    // Signs new accounts in at once.
    LocalbaseFixture& open() const { return *m_open; }
    // Asks new accounts to confirm their e-mail address first.
    LocalbaseFixture& confirming() const { return *m_confirming; }

private:
    std::unique_ptr<LocalbaseFixture> m_open;
    std::unique_ptr<LocalbaseFixture> m_confirming;
};

// The background of a field or error line at a point near its trailing end, clear of short
// texts and of the rounded corners.
QColor background_of(QWidget* widget);
