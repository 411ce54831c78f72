/*
 * Checks both exports of topics and their items: the Markdown text is compared character by
 * character, the PDF by its extracted text lines and page count. The PDF tests write into a
 * temporary folder and read the result back through the command line tools pdftotext and pdfinfo,
 * which must be on the path. The remaining tests cover what happens to the target file, both when
 * one already exists and when its folder is missing.
 */
#include "services/export_service.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using export_service::export_markdown;
using export_service::export_pdf;
using export_service::ItemsByTopic;

namespace {

// The id is set apart from the other fields so that a case can pass nullopt for a topic without
// one.
Topic topic(std::optional<qint64> id, const QString& name, const QString& description) {
    Topic t{name, description};
    t.id = id;
    return t;
}

// Each item carries topic id 1 whatever topic it is listed under. The expected texts still place
// it by its key in ItemsByTopic, so the export groups by the key and not by this field.
RoadmapItem item(const QString& title, int minutes, bool done) {
    RoadmapItem i{1, title};
    i.estimated_minutes = minutes;
    i.is_done = done;
    return i;
}

// The PDF's text in reading order, one entry per non-empty line; the page count in `pages`.
QStringList pdf_lines(const QString& path, int* pages = nullptr) {
    // The final "-" sends the text to standard output. If the tool is missing, fails or takes over
    // 30 seconds, the marker line is returned, so the caller's comparison fails with a readable
    // cause.
    QProcess text;
    text.start("pdftotext", {"-enc", "UTF-8", path, "-"});
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return {"<pdftotext failed>"};
    QStringList lines;
    // pdftotext puts a form feed between pages, which would otherwise stick to the first line of
    // the next page and break the comparison.
    for (const QString& line : QString::fromUtf8(text.readAllStandardOutput()).split('\n'))
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed().remove(QChar('\f')));
    // Six characters are cut off with "Pages:", so "Pages:   3" gives 3. If pdfinfo gives no such
    // line, the caller's initial 0 stays and its page check fails.
    if (pages) {
        QProcess info;
        info.start("pdfinfo", {path});
        info.waitForFinished(30000);
        for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
            if (line.startsWith("Pages:"))
                *pages = line.mid(6).trimmed().toInt();
    }
    return lines;
}

} // namespace

class TestExportService : public QObject {
    Q_OBJECT

private slots:
    void markdown_data() {
        QTest::addColumn<QList<Topic>>("topics");
        QTest::addColumn<ItemsByTopic>("items");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no topics") << QList<Topic>{} << ItemsByTopic{} << QString();
        // Items are joined by newlines, so the text ends right after the last item with no newline
        // of its own.
        QTest::newRow("one topic, two items")
            << QList<Topic>{topic(1, "Calculus", "Limits and derivatives")}
            << ItemsByTopic{{1, {item("Limits", 45, true), item("Derivatives", 30, false)}}}
            << "# Calculus\n\nLimits and derivatives\n\n## Items\n\n"
               "- [x] Limits (45 min)\n- [ ] Derivatives (30 min)";
        // An empty description still takes its line, which leaves four newlines between the title
        // and "## Items".
        QTest::newRow("empty description")
            << QList<Topic>{topic(1, "Go", "")} << ItemsByTopic{{1, {item("Tour", 20, false)}}}
            << "# Go\n\n\n\n## Items\n\n- [ ] Tour (20 min)";
        // The blank line before the list remains when the list is empty, hence the single newline
        // at the end. The map has no key for this topic at all, which must not be an error.
        QTest::newRow("no items ends after the blank line")
            << QList<Topic>{topic(1, "Go", "Lang")} << ItemsByTopic{}
            << "# Go\n\nLang\n\n## Items\n";
        // Topic 2 has a key with an empty list and ends just like the topic without a key in the
        // row above. The rule is "---" on a line of its own, between topics and not after the
        // last.
        QTest::newRow("two topics joined by a rule line")
            << QList<Topic>{topic(1, "A", "a"), topic(2, "B", "b\nmore")}
            << ItemsByTopic{{1, {item("One", 5, true)}}, {2, {}}}
            << "# A\n\na\n\n## Items\n\n- [x] One (5 min)\n---\n# B\n\nb\nmore\n\n## Items\n";
        // Z stays before A and the open item before the done one, so nothing is sorted on the way
        // out.
        QTest::newRow("topic without id uses key 0, given orders kept")
            << QList<Topic>{topic(std::nullopt, "Draft", "d"), topic(7, "Seven", "s")}
            << ItemsByTopic{{0, {item("Z", 1, false), item("A", 2, true)}},
                            {7, {item("Only", 90, false)}}}
            << "# Draft\n\nd\n\n## Items\n\n- [ ] Z (1 min)\n- [x] A (2 min)\n---\n"
               "# Seven\n\ns\n\n## Items\n\n- [ ] Only (90 min)";
    }

    void markdown() {
        QFETCH(QList<Topic>, topics);
        QFETCH(ItemsByTopic, items);
        QFETCH(QString, expected);
        QCOMPARE(export_markdown(topics, items), expected);
    }

    // The ampersands, angle brackets and tags must come out as typed. If they were taken as
    // markup, "<b>" would vanish from the extracted text.
    void pdf_blocks_in_order() {
        QTemporaryDir dir;
        const QString path = dir.filePath("progress.pdf");
        const QList<Topic> topics{topic(1, "Salt & <Pepper>", "Seasoning <b>basics</b> & more"),
                                  topic(2, "Empty description", "")};
        const ItemsByTopic items{
            {1, {item("Grind & taste", 15, true), item("<i>Cook</i>", 40, false)}},
            {2, {item("Only item", 5, false)}}};
        export_pdf(topics, items, path);

        int pages = 0;
        const QStringList lines = pdf_lines(path, &pages);
        // The escaped bytes are the UTF-8 form of the dash in the title. The empty description
        // adds no line here because pdf_lines drops blank ones.
        const QStringList expected{
            QString::fromUtf8("Quillmark \xE2\x80\x94 Learning Progress"),
            QDate::currentDate().toString("yyyy-MM-dd"),
            "Salt & <Pepper>",
            "Seasoning <b>basics</b> & more",
            "[Done] Grind & taste (15 min)",
            "[Todo] <i>Cook</i> (40 min)",
            "Empty description",
            "[Todo] Only item (5 min)",
        };
        QCOMPARE(lines, expected);
        QCOMPARE(pages, 1);
    }

    // With nothing to list, the title and the date are still written, so the file is a valid
    // one-page document.
    void empty_topic_list_gives_one_page() {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.pdf");
        export_pdf({}, {}, path);
        int pages = 0;
        QCOMPARE(pdf_lines(path, &pages),
                 (QStringList{QString::fromUtf8("Quillmark \xE2\x80\x94 Learning Progress"),
                              QDate::currentDate().toString("yyyy-MM-dd")}));
        QCOMPARE(pages, 1);
    }

    // Six topics with 2 heading lines and 25 items each, plus title and date, make 164 lines,
    // enough for several pages. Comparing the whole list shows that no line is lost, repeated or
    // moved at a page break.
    void long_report_is_paginated_in_order() {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.pdf");
        QList<Topic> topics;
        ItemsByTopic items;
        QStringList expected{QString::fromUtf8("Quillmark \xE2\x80\x94 Learning Progress"),
                             QDate::currentDate().toString("yyyy-MM-dd")};
        for (int t = 1; t <= 6; ++t) {
            topics.append(topic(t, QString("Topic %1").arg(t), QString("About %1").arg(t)));
            expected << QString("Topic %1").arg(t) << QString("About %1").arg(t);
            for (int i = 1; i <= 25; ++i) {
                items[t].append(item(QString("Step %1.%2").arg(t).arg(i), i, i % 2 == 0));
                expected << QString("[%1] Step %2.%3 (%4 min)")
                                .arg(i % 2 == 0 ? "Done" : "Todo")
                                .arg(t)
                                .arg(i)
                                .arg(i);
            }
        }
        export_pdf(topics, items, path);
        int pages = 0;
        QCOMPARE(pdf_lines(path, &pages), expected);
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    }

    void replaces_an_existing_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath("progress.pdf");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is made long so that writing over it without truncating would leave a
        // run of x behind the new document, which the check below looks for.
        old.write(QByteArray(200000, 'x'));
        old.close();
        export_pdf({topic(1, "Fresh", "")}, {}, path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.read(5) == "%PDF-");
        QVERIFY(!written.readAll().contains("xxxxxxxx"));
        // The folder must hold the report alone, with no temporary or backup file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"progress.pdf"});
    }

    void unwritable_path_raises() {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/folder/progress.pdf");
        try {
            export_pdf({topic(1, "A", "")}, {}, path);
            // Reached only when the export returns normally. An exception of another type is not
            // caught here and fails the test as well.
            QFAIL("no error raised");
        } catch (const export_service::ExportError& error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            // The error has to carry the system's reason as well as the path, so that the user can
            // tell what went wrong.
            QVERIFY2(error.message().contains("No such file or directory"),
                     qPrintable(error.message()));
        }
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestExportService)
#include "test_export_service.moc"
