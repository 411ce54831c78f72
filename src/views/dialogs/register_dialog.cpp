/*
 * Builds the dialog for creating an account, along with the header, fields, error line and style
 * sheet that the sign-in dialog uses too. A click on the create button checks the input, then
 * sends the sign-up through the data service, whose callbacks either report the user and accept or
 * fill the error line. The agreement sentence is HTML with its link color written into it, so both
 * a theme change and a language change build it anew. For that, restyle() keeps the current theme
 * in m_is_dark.
 */
#include "views/dialogs/register_dialog.h"

#include "services/auth.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/update_service.h"
#include "strings.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int DIALOG_WIDTH = 440;
constexpr int LOGO_SIZE = 40;
// The smallest length that passes: six characters are accepted, five are not.
constexpr int MIN_PASSWORD_LENGTH = 6;

} // namespace

namespace auth_dialog {

// The path brings its own slash, so website_url() is expected to end without one.
QString terms_url() {
    return update_service::website_url() + QStringLiteral("/terms");
}

QString privacy_url() {
    return update_service::website_url() + QStringLiteral("/privacy");
}

// The object names here must match those set by the helpers below and by the two dialogs, or a
// rule silently stops applying. The first arg call fills %1 to %9 in one go, and the next two fill
// the lowest markers left, %10 and then %11, so their order matters. Qt reads up to two digits, so
// %10 is not taken for %1 followed by a zero. The second literal is filled before it is appended
// and therefore counts from %1 again.
QString style_sheet(const QMap<QString, QString>& c) {
    return QStringLiteral("#AuthDialog { background: %1; border-radius: %2; }"
                          "#AuthHeading { color: %3; background: transparent; }"
                          "#AuthSubheading { color: %4; background: transparent; }"
                          "#AuthField { border: 1.5px solid transparent; border-radius: %5;"
                          " padding: 12px 14px; background: %6; color: %3; }"
                          "#AuthField:focus { border: 1.5px solid %7; }"
                          "#AuthError { color: %8; background: %9; border-radius: %10;"
                          " padding: 8px 12px; font-size: %11px; }")
               .arg(c["surface_container_high"], QString::fromLatin1(theme::SHAPE_EXTRA_LARGE),
                    c["on_surface"], c["on_surface_variant"],
                    QString::fromLatin1(theme::SHAPE_MEDIUM), c["surface_container_highest"],
                    c["primary"], c["on_error"], c["error"])
               .arg(QString::fromLatin1(theme::SHAPE_EXTRA_SMALL))
               .arg(theme::TS_BODY_SMALL) +
           QStringLiteral("#AuthDivider { background: %1; border: none; }"
                          "#AuthAgreement { color: %2; background: transparent;"
                          " font-size: %3px; }")
               .arg(c["outline_variant"], c["on_surface_variant"])
               .arg(theme::TS_BODY_SMALL);
}

// Hands the two labels back through `heading` and `subheading`, which are written without a check
// and must not be null. The labels stay empty until the caller's retranslate_ui() sets their
// texts.
void add_header(QDialog* dialog, QVBoxLayout* layout, QLabel** heading, QLabel** subheading) {
    layout->addWidget(new LogoWidget(LOGO_SIZE, dialog), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    // The font size is set on the label itself, because the style sheet gives these two names just
    // a color and a background.
    const auto make = [dialog](const char* name, int pixel_size) {
        auto* label = new QLabel(dialog);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPixelSize(pixel_size);
        label->setFont(font);
        return label;
    };
    *heading = make("AuthHeading", theme::TS_HEADLINE_SMALL);
    *subheading = make("AuthSubheading", theme::TS_BODY_SMALL);
    layout->addWidget(*heading);
    layout->addWidget(*subheading);
    layout->addSpacing(24);
}

// The fields of both dialogs share one object name so that one rule styles them all; a lookup by
// name cannot tell them apart.
QLineEdit* make_field(QDialog* dialog) {
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("AuthField"));
    field->setFixedHeight(44);
    return field;
}

// The fields have no label beside them and the placeholder disappears once text is typed, so the
// hint also serves as the name that assistive technology reads.
void set_field_hint(QLineEdit* field, const QString& hint) {
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
}

// The name ties the line to the #AuthError rule of the shared style sheet.
ErrorLine* make_error_line(QDialog* dialog) {
    auto* error = new ErrorLine(dialog);
    error->setObjectName(QStringLiteral("AuthError"));
    return error;
}

} // namespace auth_dialog

RegisterDialog::RegisterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AuthDialog"));
    setModal(true);
    setFixedWidth(DIALOG_WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(32, 32, 32, 32);
    auth_dialog::add_header(this, layout, &m_heading, &m_subheading);

    m_name = auth_dialog::make_field(this);
    layout->addWidget(m_name);
    layout->addSpacing(12);
    m_email = auth_dialog::make_field(this);
    layout->addWidget(m_email);
    layout->addSpacing(12);
    m_password = auth_dialog::make_field(this);
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    layout->addSpacing(12);

    auto* agreement_row = new QHBoxLayout;
    agreement_row->setSpacing(8);
    m_agree = new QCheckBox(this);
    agreement_row->addWidget(m_agree, 0, Qt::AlignTop);
    m_agreement = new QLabel(this);
    m_agreement->setObjectName(QStringLiteral("AuthAgreement"));
    m_agreement->setWordWrap(true);
    m_agreement->setTextFormat(Qt::RichText);
    // With this on, QLabel would open links itself and not emit linkActivated, which is connected
    // below.
    m_agreement->setOpenExternalLinks(false);
    // The keyboard flag lets the links be reached and opened without a mouse.
    m_agreement->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    agreement_row->addWidget(m_agreement, 1);
    layout->addLayout(agreement_row);
    layout->addSpacing(8);

    m_error = auth_dialog::make_error_line(this);
    layout->addWidget(m_error);
    layout->addSpacing(8);
    m_create = new Md3FilledButton(QString(), this);
    m_create->setDefault(true);
    layout->addWidget(m_create);
    layout->addSpacing(4);
    m_sign_in = new Md3TextButton(QString(), this);
    // Keeps Return on the create button even when the focus is on this one.
    m_sign_in->setAutoDefault(false);
    layout->addWidget(m_sign_in);

    connect(m_create, &QPushButton::clicked, this, &RegisterDialog::on_create_clicked);
    // Going back to sign in is a plain reject: the exec() call in LoginDialog returns, and that
    // dialog is still open underneath.
    connect(m_sign_in, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_agreement, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    // restyle() goes first because it sets m_is_dark, which the agreement text needs for its link
    // color.
    restyle(theme::is_dark());
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &RegisterDialog::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &RegisterDialog::retranslate_ui);
}

// Checks run in the order of the form, and the first problem found is the one shown. A name or
// email of spaces alone counts as missing, while the password keeps its spaces and they count
// toward its length. The form of the email address is not checked here.
void RegisterDialog::on_create_clicked() {
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    m_error->hide();

    // Holds the key of the message to show; null means that the input passed all checks.
    const char* problem = nullptr;
    if (name.isEmpty())
        problem = strings::AUTH_ERR_NAME_REQUIRED;
    else if (email.isEmpty())
        problem = strings::AUTH_ERR_EMAIL_REQUIRED;
    // Characters, not UTF-16 units: three emoji are three characters, not six.
    else if (password.toUcs4().size() < MIN_PASSWORD_LENGTH)
        problem = strings::AUTH_ERR_PASSWORD_TOO_SHORT;
    else if (!m_agree->isChecked())
        problem = strings::AUTH_ERR_MUST_AGREE;
    if (problem) {
        show_error(locale_service::tr(problem));
        return;
    }

    // One request at a time; the dialog stays usable while the service answers.
    m_create->setEnabled(false);
    // The job captures copies of the three texts and not `this`, so it uses no widget while it
    // runs. Both callbacks enable the button again as their first step, or the user could not try
    // again after an error.
    data::service().query<std::optional<User>>(
        this, [email, password, name] { return auth::sign_up(email, password, name); },
        [this](const std::optional<User>& user) {
            m_create->setEnabled(true);
            // A sign-up without a user is not a failure, but nobody is signed in yet. The dialog
            // shows the message and stays open, and since register_succeeded is not emitted,
            // LoginDialog does not report a login.
            if (!user) {
                show_error(locale_service::tr(strings::AUTH_REGISTER_CHECK_EMAIL));
                return;
            }
            // Emitted before accept(), because LoginDialog looks at what its handler stored as
            // soon as exec() returns.
            emit register_succeeded(*user);
            accept();
        },
        [this](const data::Failure& failure) {
            m_create->setEnabled(true);
            show_error(failure.message);
        });
}

void RegisterDialog::show_error(const QString& message) {
    m_error->show_message(message);
}

// Fills the same template twice: with plain names for the check box's accessible name, and with
// links for the visible label. The placeholders are named, so a translation can put the two
// documents in either order.
void RegisterDialog::rebuild_agreement() {
    const QString link_color = theme::colors_for(m_is_dark)["primary"];
    // The address and the link text go into HTML, so both are escaped; an ampersand in a
    // translation, for example, becomes &amp; and shows as typed. The color is written into the
    // tag, since the #AuthAgreement rule colors the sentence and not its links.
    const auto link = [&link_color](const QString& url, const char* key) {
        return QStringLiteral("<a href=\"%1\" style=\"color: %2;\">%3</a>")
            .arg(url.toHtmlEscaped(), link_color, locale_service::tr(key).toHtmlEscaped());
    };
    // The box's name is the sentence beside it, without its links.
    m_agree->setAccessibleName(locale_service::tr(
        strings::AUTH_AGREE_TERMS_TEMPLATE,
        {{QStringLiteral("terms_link"), locale_service::tr(strings::AUTH_TERMS_OF_SERVICE)},
         {QStringLiteral("privacy_link"), locale_service::tr(strings::AUTH_PRIVACY_POLICY)}}));
    m_agreement->setText(
        locale_service::tr(strings::AUTH_AGREE_TERMS_TEMPLATE,
                           {{QStringLiteral("terms_link"),
                             link(auth_dialog::terms_url(), strings::AUTH_TERMS_OF_SERVICE)},
                            {QStringLiteral("privacy_link"),
                             link(auth_dialog::privacy_url(), strings::AUTH_PRIVACY_POLICY)}}));
}

// m_is_dark must be stored before rebuild_agreement(), which reads it to pick the link color.
void RegisterDialog::restyle(bool is_dark) {
    m_is_dark = is_dark;
    setStyleSheet(auth_dialog::style_sheet(theme::colors_for(is_dark)));
    rebuild_agreement();
}

// Sets all visible texts, at the start and after each language change. The agreement is rebuilt as
// a whole, because its sentence and both link texts are translated.
void RegisterDialog::retranslate_ui() {
    setWindowTitle(locale_service::tr(strings::AUTH_CREATE_ACCOUNT_ACTION));
    m_heading->setText(locale_service::tr(strings::AUTH_REGISTER_HEADING));
    m_subheading->setText(locale_service::tr(strings::AUTH_REGISTER_SUBHEADING));
    auth_dialog::set_field_hint(m_name, locale_service::tr(strings::AUTH_NAME_PLACEHOLDER));
    auth_dialog::set_field_hint(m_email, locale_service::tr(strings::AUTH_EMAIL_PLACEHOLDER));
    auth_dialog::set_field_hint(m_password, locale_service::tr(strings::AUTH_PASSWORD_PLACEHOLDER));
    m_create->setText(locale_service::tr(strings::AUTH_CREATE_ACCOUNT_ACTION));
    m_sign_in->setText(locale_service::tr(strings::AUTH_SIGNIN_LINK));
    rebuild_agreement();
}
