#include "services/preferences.h"

#include "file_io.h"

#include <QDir>
#include <QFile>

namespace preferences {

QString settings_path() {
    const QString dir = QDir::homePath() + QStringLiteral("/.config/quillmark");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/settings.json");
}

nlohmann::ordered_json read() {
    QFile file(settings_path());
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    const QByteArray content = file.readAll();
    auto parsed = nlohmann::ordered_json::parse(content.begin(), content.end(), nullptr, false);
    if (!parsed.is_object())
        return nlohmann::ordered_json::object();
    return parsed;
}

bool merge_write(const nlohmann::ordered_json& members) {
    nlohmann::ordered_json stored = read();
    for (const auto& [name, value] : members.items())
        stored[name] = value;
    // Replacing undecodable bytes keeps a damaged text from aborting the whole write.
    const std::string text =
        stored.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    return file_io::write_file_atomically(settings_path(), QByteArray::fromStdString(text));
}

QString read_string(const char* member) {
    const nlohmann::ordered_json stored = read();
    const auto it = stored.find(member);
    if (it == stored.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace preferences
