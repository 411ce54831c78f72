// Properties of the files that have both a reader and a writer, over generated values: the
// preference file and the session file read back whatever was written, and a merge into the
// preference file keeps every other member whatever the file held before.
#include "services/preferences.h"
#include "services/session_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <limits>

namespace {

// Each test seeds its generator with a fixed number, so the same 300 cases come up on every run
// and a failure can be repeated.
constexpr int CASES = 300;

// The tests delete and overwrite the file at this path, so it must be one that a test run may
// destroy.
QString settings_file() {
    return preferences::settings_path();
}

// Truncating matters because the cases of one test share the file: a shorter text would otherwise
// keep the tail of the one before.
void write_settings(const QByteArray& content) {
    QFile file(settings_file());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Any Unicode text: controls, quotes, backslashes, NUL, letters of every plane; never a lone
// surrogate (no encoding can carry one).
QString any_text(QRandomGenerator& random) {
    // Characters that need escaping or are easily mangled, drawn for about a third of the
    // positions. The last two lie beyond 16 bits, so QString holds each as a surrogate pair.
    static const char32_t awkward[] = {0,      '"',    '\\',   '\n',   '\t',    0x7F,    0xE9,
                                       0x200F, 0xFEFF, 0xFFFD, 0xFFFF, 0x1F600, 0x10FFFF};
    QString text;
    // Lengths run from 0 to 11, so empty texts and empty member names occur. It also means that no
    // generated name can equal the 13-character "merged member".
    const int length = random.bounded(12);
    for (int i = 0; i < length; ++i) {
        char32_t c = 0;
        switch (random.bounded(3)) {
        case 0:
            c = awkward[random.bounded(int(std::size(awkward)))];
            break;
        case 1:
            c = char32_t(random.bounded(0x20, 0x7F));
            break;
        default:
            do
                c = char32_t(random.bounded(0x110000));
            while (c >= 0xD800 && c <= 0xDFFF);
        }
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// The name is UTF-8 and may contain NUL, so it has to be handled by its length and not as a C
// string.
std::string any_name(QRandomGenerator& random) {
    return any_text(random).toStdString();
}

// Declared ahead because any_value and any_object call each other. The default depth stands here
// and must not be repeated at the definition.
nlohmann::ordered_json any_object(QRandomGenerator& random, int depth = 0);

// Any JSON value, nested a few levels.
nlohmann::ordered_json any_value(QRandomGenerator& random, int depth = 0) {
    // Numbers 7 and 8 choose an array or an object. From depth 3 on only 0 to 6 can be drawn, all
    // of them plain values, and that ends the recursion.
    switch (random.bounded(depth < 3 ? 9 : 7)) {
    case 0:
        return nullptr;
    case 1:
        return random.bounded(2) == 1;
    case 2:
        return qint64(random.generate64());
    case 3:
        // The top bit is forced on, so the number is at least 2^63 and does not fit a signed
        // 64-bit integer. Reading it back as signed or as a double would change it.
        return quint64(random.generate64()) | (quint64(1) << 63);
    case 4: {
        // Limits of the double format, which survive only if enough digits are written. The sign
        // of -0.0 is not really checked, since it compares equal to 0.0.
        static const double edges[] = {0.0,
                                       -0.0,
                                       0.1,
                                       -1e-300,
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::denorm_min()};
        // The other half of the draws is spread evenly between -5e11 and 5e11.
        return random.bounded(2) == 1 ? edges[random.bounded(int(std::size(edges)))]
                                      : (random.generateDouble() - 0.5) * 1e12;
    }
    case 5:
    case 6:
        return any_text(random).toStdString();
    case 7: {
        auto array = nlohmann::ordered_json::array();
        for (int i = random.bounded(4); i > 0; --i)
            array.push_back(any_value(random, depth + 1));
        return array;
    }
    default:
        return any_object(random, depth + 1);
    }
}

nlohmann::ordered_json any_object(QRandomGenerator& random, int depth) {
    auto object = nlohmann::ordered_json::object();
    // Up to four members; a name drawn twice replaces the earlier value, so the object may end up
    // smaller.
    for (int i = random.bounded(5); i > 0; --i)
        object[any_name(random)] = any_value(random, depth + 1);
    return object;
}

// The merge every case makes; its name is never one the generated files hold.
const nlohmann::ordered_json MERGED = {{"merged member", "value"}};

// The last argument escapes everything outside ASCII. One byte is then one character, and the
// truncation test can cut at any byte without splitting a UTF-8 sequence.
QByteArray text_of(const nlohmann::ordered_json& object) {
    return QByteArray::fromStdString(object.dump(2, ' ', true));
}

} // namespace

class TestFileProperties : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so no test starts with the file of another.
    void init() { QFile::remove(settings_file()); }

    void preference_values_read_back_equal() {
        QRandomGenerator random(1);
        for (int i = 0; i < CASES; ++i) {
            const std::string name = any_name(random);
            const nlohmann::ordered_json value = any_value(random);
            // The file is not removed between cases, so each merge goes into a file that already
            // holds the members of the earlier ones.
            QVERIFY(preferences::merge_write({{name, value}}));
            const nlohmann::ordered_json stored = preferences::read();
            QVERIFY2(stored.contains(name) && stored[name] == value, value.dump().c_str());
        }
    }

    void session_tokens_read_back_equal() {
        QRandomGenerator random(2);
        for (int i = 0; i < CASES; ++i) {
            // This round trip stays in memory: the text from serialize goes straight to parse.
            const session_file::Tokens tokens{any_text(random), any_text(random)};
            const auto read = session_file::parse(session_file::serialize(tokens));
            QVERIFY(read.has_value());
            QCOMPARE(*read, tokens);
        }
    }

    void merge_keeps_every_member_of_a_sound_file() {
        QRandomGenerator random(3);
        for (int i = 0; i < CASES; ++i) {
            const nlohmann::ordered_json before = any_object(random);
            write_settings(text_of(before));
            QVERIFY(preferences::merge_write(MERGED));
            // The update leaves the earlier members as they are and adds the merged one, which is
            // exactly what the file must hold.
            nlohmann::ordered_json expected = before;
            expected.update(MERGED);
            QVERIFY2(preferences::read() == expected, preferences::read().dump().c_str());
        }
    }

    // A byte that is not UTF-8 in one member's text costs that character, nothing else.
    void merge_keeps_every_member_of_a_file_with_invalid_utf8() {
        QRandomGenerator random(4);
        for (int i = 0; i < CASES; ++i) {
            nlohmann::ordered_json before = any_object(random);
            // A plain placeholder goes through dump first, because dump throws on text that is not
            // valid UTF-8. The bad byte is put into the finished text afterwards.
            before["damaged"] = "d-rk";
            QByteArray text = text_of(before);
            text.replace("d-rk", "d\xff"
                                 "rk");
            write_settings(text);
            QVERIFY(preferences::merge_write(MERGED));
            nlohmann::ordered_json expected = before;
            // The three bytes are U+FFFD, the replacement character, in place of the single byte
            // 0xFF; the letters around it must survive.
            expected["damaged"] = "d\xEF\xBF\xBDrk";
            expected.update(MERGED);
            QVERIFY2(preferences::read() == expected, preferences::read().dump().c_str());
        }
    }

    // Cut anywhere: every member that the next member's name follows survives unchanged, and
    // no member survives changed.
    void merge_keeps_the_whole_members_of_a_truncated_file() {
        QRandomGenerator random(5);
        for (int i = 0; i < CASES; ++i) {
            const nlohmann::ordered_json before = any_object(random);
            const QByteArray text = text_of(before);
            // The cut lies between 0 and size - 1, so at least the closing brace is lost. Even an
            // empty object has the two characters "{}", so the range is never empty.
            const qsizetype cut = random.bounded(int(text.size()));
            write_settings(text.left(cut));
            QVERIFY(preferences::merge_write(MERGED));
            const nlohmann::ordered_json after = preferences::read();

            // Where the name of member k ends in the text: the text of the first k members, its
            // closing "\n}" replaced by ",\n  " and the name.
            auto members = before.items().begin();
            nlohmann::ordered_json leading = nlohmann::ordered_json::object();
            // The last member is left out because no name follows it. Writing k + 1 < size instead
            // of k < size - 1 keeps an empty object from wrapping the unsigned size.
            for (std::size_t k = 0; k + 1 < before.size(); ++k, ++members) {
                leading[members.key()] = members.value();
                // For {"a": 1, "b": 2} the text of the first member alone is 12 characters; minus
                // 2, plus 4, plus 3 for "b" in quotes gives 17. A cut at 17 or later must keep a,
                // while at 16 it may be dropped.
                const qsizetype next_name_end =
                    text_of(leading).size() - 2 + 4 +
                    qsizetype(nlohmann::json(std::next(members).key()).dump(-1, ' ', true).size());
                if (next_name_end <= cut)
                    QVERIFY2(after.contains(members.key()), text.left(cut).constData());
            }
            // Values are compared as well as names, because a number such as 123 cut to 12 would
            // still parse and be kept wrongly.
            for (const auto& [name, value] : after.items())
                QVERIFY2(name == "merged member" ||
                             (before.contains(name) && before.at(name) == value),
                         text.left(cut).constData());
            QVERIFY(after.contains("merged member") && after["merged member"] == "value");
        }
    }

    void merge_replaces_what_is_not_an_object() {
        // None of these holds a complete member to rescue: other JSON types, an empty file, bytes
        // that are not UTF-8, braces in the wrong order, an object cut before its first value, and
        // deep unclosed nesting. In each case the file must end up holding the merged member
        // alone, without the "a" that was begun.
        const QList<QByteArray> contents = {"[1, 2]",
                                            "\"text\"",
                                            "42",
                                            "null",
                                            "",
                                            "\xff\xfe",
                                            "}{",
                                            "{\"a\":",
                                            QByteArray(70, '['),
                                            "{\"a\": " + QByteArray(100, '[')};
        for (const QByteArray& content : contents) {
            write_settings(content);
            QVERIFY(preferences::merge_write(MERGED));
            QVERIFY2(preferences::read() == MERGED, content.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestFileProperties)
#include "test_file_properties.moc"
