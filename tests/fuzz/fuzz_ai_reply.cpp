// The AI service's answer: its body gives a text or a typed error, the text gives clean step
// titles, and the retry headers give a bounded wait.
#include "errors.h"
#include "fuzz/fuzz_check.h"
#include "services/ai_client.h"
#include "services/ai_step_service.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QString text = ai_client::first_text_block(200, content);
        for (const QString& step : ai_step_service::parse_steps(text)) {
            FUZZ_CHECK(!step.isEmpty());
            FUZZ_CHECK(!step.contains(QLatin1Char('\n')));
        }
    } catch (const AiError&) {
        // A refused answer (ApiError is one too) is what callers handle.
    }

    const QList<QByteArray> lines = content.split('\n');
    const auto delay = ai_client::retry_delay(1, lines.value(0), lines.value(1), 0.5);
    FUZZ_CHECK(delay.count() >= 0 && delay.count() <= 60'000);
    return 0;
}
