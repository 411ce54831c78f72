/*
 * Builds one request from an item's title and body, sends it and returns the trimmed answer. The
 * two public functions differ only in the system prompt they pass to generate_via_claude, which
 * holds the shared model, token limit, message layout and error wrapping. Each call blocks on
 * ai_client, and nothing is kept between calls.
 */
#include "services/ai_task_service.h"

#include "services/ai_client.h"

#include <exception>

namespace ai_task_service {
namespace {

constexpr char MODEL[] = "claude-haiku-4-5-20251001";
constexpr int MAX_TOKENS = 200;
constexpr char COMPREHENSION_SYSTEM_PROMPT[] =
    "You are a learning assistant. Generate a single concise comprehension task (1-3 sentences: "
    "a clear question or exercise) that tests understanding of the provided learning item. "
    "Return only the task text, no preamble.";
constexpr char PRACTICE_EXERCISE_SYSTEM_PROMPT[] =
    "You are a learning assistant. Generate a single short, hands-on practice exercise (1-3 "
    "sentences) that has the learner apply the provided item in a concrete, actionable way "
    "\u2014 distinct from a comprehension question, this should be something they *do*, not "
    "just answer. Return only the exercise text, no preamble.";

QString generate_via_claude(const char* system_prompt, const QString& item_title,
                            const QString& item_body) {
    // The values follow the member order of MessageRequest. The prompt is decoded as UTF-8 because
    // the practice one contains a dash outside Latin-1, which fromLatin1 would turn into stray
    // characters.
    const ai_client::MessageRequest request{QString::fromLatin1(MODEL), MAX_TOKENS,
                                            QString::fromUtf8(system_prompt),
                                            QStringLiteral("Item title: ") + item_title +
                                                QStringLiteral("\n\nItem content:\n") + item_body};
    try {
        return ai_client::create_message(request).trimmed();
    } catch (const ai_client::ApiError& error) {
        // The cause's text goes into the new message, and the ApiError being handled travels along
        // as the nested exception.
        std::throw_with_nested(
            AiError(QStringLiteral("AI task generation failed: ") + error.message()));
    }
}

} // namespace

QString generate_task(const QString& item_title, const QString& item_body) {
    return generate_via_claude(COMPREHENSION_SYSTEM_PROMPT, item_title, item_body);
}

QString generate_practice_exercise(const QString& item_title, const QString& item_body) {
    return generate_via_claude(PRACTICE_EXERCISE_SYSTEM_PROMPT, item_title, item_body);
}

} // namespace ai_task_service
