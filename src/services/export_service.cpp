/*
 * Writes topics and their roadmap items as Markdown text or as a paginated A4 PDF. target_for()
 * settles the path and format from what was typed and the chosen filter. The PDF is composed by
 * ReportBuilder into a QTextDocument, drawn page by page into a memory buffer, and only then
 * written out. Both formats end in write_or_raise(), so a failed write reaches the caller as an
 * ExportError.
 */
#include "services/export_service.h"

#include "file_io.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDate>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLength>

#include <cerrno>
#include <cstring>
#include <optional>

namespace export_service {
namespace {

constexpr int RESOLUTION = 1200; // dots per inch of the PDF writer's coordinates
// Block margins and line heights are in the layout's logical pixels of 1/96 inch, which it
// scales to the device itself.
constexpr qreal POINT = 96.0 / 72.0;

std::optional<Format> format_of_extension(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("md") || lower == QLatin1String("markdown"))
        return Format::MARKDOWN;
    if (lower == QLatin1String("pdf"))
        return Format::PDF;
    return std::nullopt;
}

// A topic without an id looks under key 0, and a key that is absent gives an empty list.
QList<RoadmapItem> items_of(const Topic& topic, const ItemsByTopic& items_by_topic) {
    return items_by_topic.value(topic.id.value_or(0));
}

// The three paragraph styles of the report and the blocks it is made of. Every text goes in
// through insertText, so "&" and "<" print as typed.
class ReportBuilder {
public:
    explicit ReportBuilder(QTextDocument& document) : m_cursor(&document) {
        m_normal.setFontPointSize(10);
        m_title.setFontPointSize(18);
        m_title.setFontWeight(QFont::Bold);
        m_heading.setFontPointSize(16);
        m_heading.setFontWeight(QFont::Bold);
    }

    void title(const QString& text) {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        // 6 points are 8 logical pixels.
        block.setBottomMargin(6 * POINT);
        paragraph(text, block, m_title);
    }

    void heading(const QString& text) {
        QTextBlockFormat block;
        block.setBottomMargin(6 * POINT);
        paragraph(text, block, m_heading);
    }

    void normal(const QString& text) {
        QTextBlockFormat block;
        block.setBottomMargin(2 * POINT);
        paragraph(text, block, m_normal);
    }

    // The height is fixed by the block format: 21.6 points become 28.8 logical pixels.
    void space(qreal points) {
        QTextBlockFormat block;
        block.setLineHeight(points * POINT, QTextBlockFormat::FixedHeight);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        paragraph({}, block, tiny);
    }

    // A full-width rule, as an empty block of its own.
    void rule() {
        QTextBlockFormat block;
        block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
        block.setLineHeight(2 * POINT, QTextBlockFormat::FixedHeight);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        paragraph({}, block, tiny);
    }

private:
    void paragraph(const QString& text, const QTextBlockFormat& block,
                   const QTextCharFormat& chars) {
        if (m_started) {
            m_cursor.insertBlock(block, chars);
        } else {
            // A new document already holds one empty block. The first paragraph takes it over;
            // inserting another would leave a blank line at the top.
            m_cursor.setBlockFormat(block);
            m_cursor.setBlockCharFormat(chars);
            m_started = true;
        }
        // Line breaks inside a text stay inside its paragraph.
        QString flat = text;
        // insertText() would turn a newline into a new block, splitting the paragraph.
        flat.replace(QChar('\n'), QChar::LineSeparator);
        m_cursor.insertText(flat, chars);
    }

    QTextCursor m_cursor;
    QTextCharFormat m_normal;
    QTextCharFormat m_title;
    QTextCharFormat m_heading;
    bool m_started = false;
};

// Replaces `path` as a whole; the file system's reason in the error.
void write_or_raise(const QString& path, const QByteArray& data) {
    if (!file_io::write_file_atomically(path, data)) {
        // Read before anything else, as building the message may change errno.
        const int error = errno;
        throw ExportError(QStringLiteral("Could not write %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace

// A known typed extension wins over the filter: "notes.PDF" stays as it is and means PDF.
// Otherwise the filter's first pattern decides and its extension is appended, so "report.v2" with
// "PDF (*.pdf)" becomes "report.v2.pdf". A filter without a known extension means Markdown.
Target target_for(const QString& typed_path, const QString& selected_filter) {
    // Only the last path part is searched, so a dot in a folder name is not taken for an
    // extension.
    const QString name = typed_path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden file, not an extension: ".md" becomes ".md.md" under a
    // Markdown filter.
    if (dot > 0)
        if (const std::optional<Format> typed = format_of_extension(name.mid(dot + 1)))
            return {typed_path, *typed};
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.(\w+))"));
    const QString extension = pattern.match(selected_filter).captured(1);
    const Format format = format_of_extension(extension).value_or(Format::MARKDOWN);
    return {typed_path + (format == Format::PDF ? QStringLiteral(".pdf") : QStringLiteral(".md")),
            format};
}

QString export_markdown(const QList<Topic>& topics, const ItemsByTopic& items_by_topic) {
    QStringList sections;
    for (const Topic& topic : topics) {
        // The empty strings become blank lines once joined. A topic without items still gets its
        // "## Items" heading, and an empty topic list gives an empty string.
        QStringList lines{
            QStringLiteral("# ") + topic.name, QString(), topic.description, QString(),
            QStringLiteral("## Items"),        QString()};
        for (const RoadmapItem& item : items_of(topic, items_by_topic))
            lines.append(QStringLiteral("- [%1] %2 (%3 min)")
                             .arg(item.is_done ? QStringLiteral("x") : QStringLiteral(" "),
                                  item.title, QString::number(item.estimated_minutes)));
        sections.append(lines.join(QChar('\n')));
    }
    return sections.join(QStringLiteral("\n---\n"));
}

void export_pdf(const QList<Topic>& topics, const ItemsByTopic& items_by_topic,
                const QString& output_path) {
    // Built in memory so that the target file is not touched until the whole PDF exists.
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    {
        // The inner scope matters: the painter and then the writer are destroyed at its end, which
        // completes the PDF before output.data() is read.
        QPdfWriter writer(&output);
        writer.setResolution(RESOLUTION);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(72, 72, 72, 72), QPageLayout::Point));
        writer.setTitle(QStringLiteral("Quillmark \u2014 Learning Progress"));
        writer.setCreator(QStringLiteral("Quillmark"));

        QTextDocument document;
        // Makes the layout measure in the writer's dots, the unit of the page size set below.
        // Without it, text and page would be on different scales.
        document.documentLayout()->setPaintDevice(&writer);
        // The page layout already has margins of one inch (72 points); a document margin would add
        // to them.
        document.setDocumentMargin(0);
        const QRectF page = writer.pageLayout().paintRectPixels(RESOLUTION);
        document.setPageSize(page.size());

        ReportBuilder report(document);
        report.title(QStringLiteral("Quillmark \u2014 Learning Progress"));
        report.normal(QDate::currentDate().toString(Qt::ISODate));
        report.space(21.6);
        for (const Topic& topic : topics) {
            report.rule();
            report.space(7.2);
            report.heading(topic.name);
            if (!topic.description.isEmpty())
                report.normal(topic.description);
            report.space(7.2);
            for (const RoadmapItem& item : items_of(topic, items_by_topic))
                report.normal(
                    QStringLiteral("[%1] %2 (%3 min)")
                        .arg(item.is_done ? QStringLiteral("Done") : QStringLiteral("Todo"),
                             item.title, QString::number(item.estimated_minutes)));
            report.space(14.4);
        }

        // The layout already moved every line that would cross a page edge onto the next page;
        // each page draws its own slice. The slice is one dot short at both edges, so a line
        // ending exactly on the edge is not also drawn (clipped but still present as text) on
        // the next page.
        QPainter painter(&writer);
        QAbstractTextDocumentLayout::PaintContext context;
        // The application's palette may be a dark one; paper is white.
        context.palette.setColor(QPalette::Text, Qt::black);
        context.palette.setColor(QPalette::Dark, Qt::darkGray);
        const int pages = document.pageCount();
        for (int index = 0; index < pages; ++index) {
            // The writer starts with its first page open, so a new one is asked for only from the
            // second on.
            if (index > 0)
                writer.newPage();
            // With a page height of 1000, the second page (index 1) shows 1001 to 1999 of the
            // document, and the translation moves 1000 up to the top of the paper.
            const QRectF slice(0, index * page.height() + 1, page.width(), page.height() - 2);
            // Saved and restored for each page, or the translations would add up and the clip of
            // the previous page would remain.
            painter.save();
            painter.translate(0, -index * page.height());
            painter.setClipRect(slice);
            context.clip = slice;
            document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
    }
    write_or_raise(output_path, output.data());
}

void save_markdown(const QList<Topic>& topics, const ItemsByTopic& items_by_topic,
                   const QString& output_path) {
    write_or_raise(output_path, export_markdown(topics, items_by_topic).toUtf8());
}

} // namespace export_service
