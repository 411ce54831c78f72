// A translation catalogue loaded from a file: whatever it holds, lookups with and without
// placeholders answer, and a plain text comes back as written.
#include "fuzz/fuzz_check.h"
#include "services/locale_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int MAX_KEYS = 32;

const QString& catalogue_folder() {
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    static const QString path = folder.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    QFile file(catalogue_folder() + QStringLiteral("/en.json"));
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
    file.close();
    // Drops the cached catalogue, so this file is read afresh.
    locale_service::set_catalogue_directory(catalogue_folder());

    const QJsonObject object = QJsonDocument::fromJson(content).object();
    const locale_service::Placeholders placeholders = {
        {QStringLiteral("name"), QStringLiteral("Ada")},
        {QStringLiteral("count"), QStringLiteral("3")}};
    int keys = 0;
    for (auto it = object.begin(); it != object.end() && keys < MAX_KEYS; ++it, ++keys) {
        const QString text = locale_service::tr(it.key());
        if (it->isString())
            FUZZ_CHECK(text == it->toString());
        locale_service::tr(it.key(), placeholders);
        locale_service::tr_list(it.key());
    }
    FUZZ_CHECK(locale_service::tr(QStringLiteral("\x01no such key")) ==
               QStringLiteral("\x01no such key"));
    return 0;
}
