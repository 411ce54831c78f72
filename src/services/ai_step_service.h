#pragma once

#include <QString>
#include <QStringList>

// Drafts the roadmap steps of a new topic with the AI assistant. Stateless; any thread.
namespace ai_step_service {

// Blocks for the length of the request (up to a minute per attempt). A failed request raises
// AiError "AI step generation failed: <cause>" with the ai_client::ApiError nested; a missing
// key (ConfigError) or a response without text (AiError) reach the caller as they are.
QStringList generate_roadmap_steps(const QString& topic_name, const QString& description);

// One title per non-blank line of `text`, with hyphens, bullets and spaces taken off both ends;
// numbering stays. Lines that clean to nothing are dropped.
QStringList parse_steps(const QString& text);

} // namespace ai_step_service
