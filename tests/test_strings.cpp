/*
 * Walks strings::ALL_KEYS and checks that no key repeats and that each is made of capital letters,
 * digits and underscores after a leading letter; a failure prints the key, and two constants are
 * compared with their own names.
 */
#include "strings.h"

#include <QSet>
#include <QTest>

class TestStrings : public QObject {
    Q_OBJECT

private slots:
    void every_key_is_distinct_and_named_after_itself() {
        QSet<QString> keys;
        for (const char* key : strings::ALL_KEYS) {
            const QString text = QString::fromLatin1(key);
            QVERIFY2(!keys.contains(text), key);
            QVERIFY2(QRegularExpression("^[A-Z][A-Z0-9_]*$").match(text).hasMatch(), key);
            keys.insert(text);
        }
        QCOMPARE(keys.size(), 240);
        QCOMPARE(QString(strings::SETTINGS_DIALOG_TITLE), QString("SETTINGS_DIALOG_TITLE"));
        QCOMPARE(QString(strings::AUTH_REGISTER_CHECK_EMAIL), QString("AUTH_REGISTER_CHECK_EMAIL"));
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "test_strings.moc"
