/*
 * Turns a topic name and description into a list of step titles with one blocking model request.
 * generate_roadmap_steps builds the request and hands the trimmed answer to parse_steps, which
 * cuts it at line breaks and cleans each line. No state is kept between calls, and an answer whose
 * lines all clean to nothing gives an empty list, not an error.
 */
#include "services/ai_step_service.h"

#include "services/ai_client.h"

#include <exception>

namespace ai_step_service {
namespace {

constexpr char MODEL[] = "claude-haiku-4-5-20251001";
constexpr int MAX_TOKENS = 400;
constexpr char STEP_SYSTEM_PROMPT[] =
    "You are a learning assistant. Given a topic name and description, generate a concise "
    "ordered list of 5-8 roadmap steps for someone learning it. Return only the step titles, "
    "one per line, no numbering or preamble.";

bool is_line_break(QChar c) {
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // line tabulation
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x001C: // file, group and record separators
    case 0x001D:
    case 0x001E:
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool is_marker(QChar c) {
    return c == u'-' || c == u'\u2022' || c == u' ';
}

// The second loop stops at begin, so a line of markers alone, such as "- -", gives an empty
// string. Markers inside the text stay: "- Big-O basics -" becomes "Big-O basics".
QString strip_markers(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && is_marker(line[begin]))
        ++begin;
    while (end > begin && is_marker(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

QStringList parse_steps(const QString& text) {
    QStringList steps;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && !is_line_break(text[end]))
            ++end;
        const QString line = text.mid(start, end - start);
        if (!line.trimmed().isEmpty()) {
            const QString step = strip_markers(line).trimmed();
            if (!step.isEmpty())
                steps.append(step);
        }
        // CR LF is one line break.
        if (end + 1 < size && text[end] == u'\r' && text[end + 1] == u'\n')
            ++end;
        // Steps over the break. In "A\r\nB" the first line ends at index 1, the pair moves end to
        // 2, and the next line starts at 3.
        start = end + 1;
    }
    return steps;
}

QStringList generate_roadmap_steps(const QString& topic_name, const QString& description) {
    const ai_client::MessageRequest request{QString::fromLatin1(MODEL), MAX_TOKENS,
                                            QString::fromLatin1(STEP_SYSTEM_PROMPT),
                                            QStringLiteral("Topic: ") + topic_name +
                                                QStringLiteral("\n\nDescription:\n") + description};
    QString text;
    try {
        text = ai_client::create_message(request);
    } catch (const ai_client::ApiError& error) {
        // Must run inside the handler, because throw_with_nested attaches the exception being
        // handled; a caller can unwrap it to read status().
        std::throw_with_nested(
            AiError(QStringLiteral("AI step generation failed: ") + error.message()));
    }
    return parse_steps(text.trimmed());
}

} // namespace ai_step_service
