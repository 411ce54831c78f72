// The preference file reader and merge-writer: whatever the file holds, the reader gives an
// object that writes out and reads back unchanged, and a merge keeps every member it read.
#include "fuzz/fuzz_check.h"
#include "services/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A private home, so the writer never touches the real preference file.
void use_private_home() {
    static QTemporaryDir home;
    static const bool set = [] {
        FUZZ_CHECK(home.isValid());
        return ::setenv("HOME", home.path().toLocal8Bit().constData(), 1) == 0;
    }();
    FUZZ_CHECK(set);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    use_private_home();
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const nlohmann::ordered_json parsed = preferences::parse(content);
    FUZZ_CHECK(parsed.is_object());
    const std::string written = parsed.dump(2, ' ', true);
    FUZZ_CHECK(preferences::parse(QByteArray::fromStdString(written)) == parsed);

    QFile file(preferences::settings_path());
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(content) == content.size());
    file.close();
    const nlohmann::ordered_json member = {{preferences::LAST_UPDATE_CHECK, "2026-01-01"}};
    FUZZ_CHECK(preferences::merge_write(member));
    const nlohmann::ordered_json merged = preferences::read();
    for (const auto& [name, value] : parsed.items())
        if (name != preferences::LAST_UPDATE_CHECK)
            FUZZ_CHECK(merged.contains(name) && merged[name] == value);
    FUZZ_CHECK(merged[preferences::LAST_UPDATE_CHECK] == "2026-01-01");
    return 0;
}
