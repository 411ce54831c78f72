#pragma once

#include "models/user.h"
#include "views/components.h"

#include <QDialog>
#include <QMap>

class Md3FilledButton;
class Md3TextButton;
class QCheckBox;
class QLabel;
class QLineEdit;

class QVBoxLayout;

// What the sign-in and registration dialogs share.
namespace auth_dialog {

// The product website's terms and privacy pages.
QString terms_url();
QString privacy_url();

// The stylesheet of either dialog, selecting its parts by object name.
QString style_sheet(const QMap<QString, QString>& colors);
// Adds the centred logo, heading and subheading to `layout`.
void add_header(QDialog* dialog, QVBoxLayout* layout, QLabel** heading, QLabel** subheading);
// A 44 px input field with its object name set for the stylesheet.
QLineEdit* make_field(QDialog* dialog);
// The field's hint, which is also its name for assistive technology: it has no label.
void set_field_hint(QLineEdit* field, const QString& hint);
// The hidden, word-wrapped error line.
ErrorLine* make_error_line(QDialog* dialog);

} // namespace auth_dialog

// The modal registration dialog, opened from the sign-in dialog. The service call runs on the
// UI thread; the dialog waits for it.
class RegisterDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterDialog)

public:
    explicit RegisterDialog(QWidget* parent = nullptr);

    QLineEdit* name_field() const { return m_name; }
    QLineEdit* email_field() const { return m_email; }
    QLineEdit* password_field() const { return m_password; }
    QCheckBox* agree_box() const { return m_agree; }
    QLabel* agreement_label() const { return m_agreement; }
    QLabel* error_label() const { return m_error; }
    Md3FilledButton* create_button() const { return m_create; }
    Md3TextButton* sign_in_link() const { return m_sign_in; }

signals:
    void register_succeeded(const User& user);

private:
    void on_create_clicked();
    void show_error(const QString& message);
    void rebuild_agreement();
    void restyle(bool is_dark);
    void retranslate_ui();

    bool m_is_dark = false;
    QLabel* m_heading;
    QLabel* m_subheading;
    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QCheckBox* m_agree;
    QLabel* m_agreement;
    ErrorLine* m_error;
    Md3FilledButton* m_create;
    Md3TextButton* m_sign_in;
};
