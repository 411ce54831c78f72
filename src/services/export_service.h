#pragma once

#include "errors.h"
#include "models/records.h"

#include <QList>
#include <QMap>
#include <QString>

// Renders the user's progress for export. Reads nothing from the backend: the caller passes the
// topics and, per topic id (0 for a topic without id), that topic's items in display order.
namespace export_service {

using ItemsByTopic = QMap<qint64, QList<RoadmapItem>>;

// Writing the PDF report failed; what() names the path and the file system's reason.
class ExportError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};

enum class Format { MARKDOWN, PDF };

// Where an export goes and in which format.
struct Target {
    QString path;
    Format format = Format::MARKDOWN;
};

// The target for a name typed into the save dialog under `selected_filter` (as Qt writes one:
// "PDF (*.pdf)"). A typed ".md", ".markdown" or ".pdf" ending (in any case) decides the format;
// without one the filter's format applies and its extension is appended.
Target target_for(const QString& typed_path, const QString& selected_filter);

// One section per topic ("# name", description, "## Items", "- [x] title (45 min)"), the
// sections joined by a "---" line; empty for no topics. No trailing line break.
QString export_markdown(const QList<Topic>& topics, const ItemsByTopic& items_by_topic);

// Writes export_markdown's text as UTF-8 to `output_path`, replacing it as a whole. Raises
// ExportError when the file cannot be written.
void save_markdown(const QList<Topic>& topics, const ItemsByTopic& items_by_topic,
                   const QString& output_path);

// Writes the PDF report to `output_path`, replacing it as a whole. Needs a QGuiApplication
// (fonts). Raises ExportError when the file cannot be written.
void export_pdf(const QList<Topic>& topics, const ItemsByTopic& items_by_topic,
                const QString& output_path);

} // namespace export_service
