#include "services/preferences.h"

#include "file_io.h"

#include <QDir>
#include <QFile>

#include <iterator>

namespace preferences {
namespace {

// Values nested deeper than this are not taken: writing one back recurses once per level.
constexpr std::size_t MAX_DEPTH = 64;

// Builds the document as the library's own parser does, but stops at MAX_DEPTH and leaves
// what it built so far when the text ends early or goes wrong.
class MemberParser {
public:
    using Json = nlohmann::ordered_json;

    explicit MemberParser(Json& root) : m_builder(root, false) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t size) {
        return ++m_depth <= MAX_DEPTH && m_builder.start_object(size);
    }
    bool key(Json::string_t& name) { return m_builder.key(name); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) {
        return ++m_depth <= MAX_DEPTH && m_builder.start_array(size);
    }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return m_builder.parse_error(position, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_depth = 0;
};

} // namespace

QString settings_path() {
    const QString dir = QDir::homePath() + QStringLiteral("/.config/quillmark");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/settings.json");
}

nlohmann::ordered_json parse(const QByteArray& content) {
    // Undecodable bytes become U+FFFD instead of costing every member.
    const QByteArray text = QString::fromUtf8(content).toUtf8();
    nlohmann::ordered_json parsed;
    MemberParser members(parsed);
    const bool whole = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &members,
                                                         nlohmann::json::input_format_t::json,
                                                         /*strict=*/false);
    if (!parsed.is_object())
        return nlohmann::ordered_json::object();
    // Cut short: only the members followed by another one are known to be whole.
    if (!whole && !parsed.empty())
        parsed.erase(std::prev(parsed.end()));
    return parsed;
}

nlohmann::ordered_json read() {
    QFile file(settings_path());
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    return parse(file.readAll());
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
