#pragma once

#include <QString>

// Writes a comprehension task or a practice exercise for a roadmap item with the AI assistant.
// Stateless; meant for a worker thread, as each call blocks for the length of the request.
namespace ai_task_service {

// Both return the response text, trimmed, Markdown and line breaks kept. A failed request
// raises AiError "AI task generation failed: <cause>" with the ai_client::ApiError nested; a
// missing key (ConfigError) or a response without text (AiError) reach the caller as they are.
QString generate_task(const QString& item_title, const QString& item_body);
QString generate_practice_exercise(const QString& item_title, const QString& item_body);

} // namespace ai_task_service
