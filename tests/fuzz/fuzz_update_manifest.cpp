// The update manifest and version comparison: any answer is read or refused, and the order
// of versions is consistent.
#include "config.h"
#include "fuzz/fuzz_check.h"
#include "services/update_service.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto result = update_service::parse_manifest(content)) {
        const auto order = update_service::compare_versions(
            result->version, QString::fromLatin1(config::APP_VERSION));
        FUZZ_CHECK(order && result->available == (*order > 0));
    }

    // The first line and the rest as two versions.
    const qsizetype newline = content.indexOf('\n');
    const QString a = QString::fromUtf8(content.left(newline < 0 ? content.size() : newline));
    const QString b = newline < 0 ? QString() : QString::fromUtf8(content.mid(newline + 1));
    const auto forward = update_service::compare_versions(a, b);
    const auto backward = update_service::compare_versions(b, a);
    FUZZ_CHECK(forward.has_value() == backward.has_value());
    if (forward)
        FUZZ_CHECK(*forward == -*backward && (*forward == -1 || *forward == 0 || *forward == 1));
    if (const auto same = update_service::compare_versions(a, a))
        FUZZ_CHECK(*same == 0);
    return 0;
}
