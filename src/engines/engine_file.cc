#include "engines/engine_file.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/address_template.h"
#include "core/byte_text.h"
#include "core/check_address.h"

namespace {

const QStringList kKnownKeys = {
    QStringLiteral("id"),
    QStringLiteral("name"),
    QStringLiteral("name_en"),
    QStringLiteral("search"),
    QStringLiteral("per_page"),
    QStringLiteral("next"),
    QStringLiteral("next_link_texts"),
    QStringLiteral("check"),
    QStringLiteral("check_titles"),
    QStringLiteral("query_encoding"),
    QStringLiteral("checked"),
};
const QStringList kRequiredKeys = {QStringLiteral("id"), QStringLiteral("name"),
                                   QStringLiteral("search"), QStringLiteral("next"),
                                   QStringLiteral("check")};

int LineAt(const QByteArray& bytes, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, bytes.size());
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
}

// Where the keys of the file's top-level object stand: each key's line, in
// the order they are given, read from the text itself (QJsonObject keeps no
// places and only the last of two equal keys). The text is valid JSON.
struct KeyPlace {
    QString key;
    int line = 0;
};
struct ObjectPlaces {
    int open_line = 1;
    std::vector<KeyPlace> keys;
};

ObjectPlaces FindKeyPlaces(const QByteArray& bytes) {
    ObjectPlaces places;
    int line = 1;
    int depth = 0;
    bool expect_key = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
                if (bytes[i] == '\\') ++i;
            }
            if (depth == 1 && expect_key) {
                // The key's text as JSON reads it (escapes and all).
                const QByteArray token = "[" + bytes.mid(start, i - start + 1) + "]";
                const QString key = QJsonDocument::fromJson(token).array().at(0).toString();
                places.keys.push_back({key, line});
                expect_key = false;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth == 1) {
                places.open_line = line;
                expect_key = c == '{';
            }
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expect_key = true;
        }
    }
    return places;
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A list of texts, or why the value is not one.
std::optional<std::vector<std::string>> TextList(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        texts.push_back(item.toString().toStdString());
    }
    return texts;
}

}  // namespace

QString EngineProblem::message() const {
    if (line <= 0) return QStringLiteral("%1: %2").arg(file, what);
    return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what);
}

EngineFileResult EngineFileReader::read(const QByteArray& original, const QString& file) {
    EngineFileResult result;
    result.problem.file = file;
    auto fail = [&](int line, const QString& what) {
        result.problem.line = line;
        result.problem.what = what;
        return result;
    };

    QByteArray bytes = original;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);  // a UTF-8 byte-order mark
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return fail(LineAt(bytes, error.offset),
                    QStringLiteral("not valid JSON: %1").arg(error.errorString()));
    }
    const ObjectPlaces places = FindKeyPlaces(bytes);
    if (!document.isObject()) {
        return fail(places.open_line,
                    QStringLiteral("the file holds no JSON object ({ \"id\": ... })"));
    }
    const QJsonObject object = document.object();

    Engine engine;
    engine.file_ = file;
    std::map<QString, int> lines;
    for (const KeyPlace& place : places.keys) {
        const QString& key = place.key;
        const int line = place.line;
        if (!lines.emplace(key, line).second) {
            return fail(line, QStringLiteral("the key %1 is given twice").arg(Quoted(key)));
        }
        if (!kKnownKeys.contains(key)) {
            return fail(line, QStringLiteral("unknown key %1 (the keys are: %2)")
                                  .arg(Quoted(key), kKnownKeys.join(QStringLiteral(", "))));
        }
        const QJsonValue value = object.value(key);
        const auto wrong_type = [&](const char* type) {
            return fail(line,
                        QStringLiteral("%1 must be %2").arg(Quoted(key), QLatin1String(type)));
        };
        if (key == QLatin1String("per_page")) {
            const double number = value.toDouble(-1);
            if (!value.isDouble() || number != std::floor(number)) {
                return wrong_type("a whole number");
            }
            if (number < 1 || number > 1000) {
                return fail(line, QStringLiteral("\"per_page\" must lie between 1 and 1000"));
            }
            engine.perPage_ = static_cast<int>(number);
            continue;
        }
        if (key == QLatin1String("next_link_texts") || key == QLatin1String("check") ||
            key == QLatin1String("check_titles")) {
            std::optional<std::vector<std::string>> texts = TextList(value);
            if (!texts) return wrong_type("a list of texts ([\"...\", \"...\"])");
            for (std::string& text : *texts) {
                if (key == QLatin1String("check")) {
                    const std::string problem = quillmere::CheckPatternProblem(text);
                    if (!problem.empty()) {
                        return fail(line, QStringLiteral("\"check\": %1: %2")
                                              .arg(Quoted(QString::fromStdString(text)),
                                                   QString::fromStdString(problem)));
                    }
                } else if (QString::fromStdString(text).trimmed().isEmpty()) {
                    return fail(line, QStringLiteral("%1 holds an empty text").arg(Quoted(key)));
                } else {
                    text = QString::fromStdString(text).trimmed().toStdString();
                }
            }
            if (key == QLatin1String("next_link_texts")) {
                if (texts->empty()) {
                    return fail(line, QStringLiteral("\"next_link_texts\" holds no caption"));
                }
                engine.linkTexts_ = std::move(*texts);
            } else if (key == QLatin1String("check")) {
                engine.checkPatterns_ = std::move(*texts);
            } else {
                engine.checkTitles_ = std::move(*texts);
            }
            continue;
        }
        // The other keys are texts.
        if (!value.isString()) return wrong_type("a text (\"...\")");
        const QString text = value.toString();
        if (key == QLatin1String("id")) {
            static const QRegularExpression kId(QStringLiteral("^[a-z0-9_-]{1,32}$"));
            if (!kId.match(text).hasMatch()) {
                return fail(line, QStringLiteral("\"id\" must be 1 to 32 of the letters a-z, "
                                                 "the digits 0-9, \"-\" and \"_\""));
            }
            engine.id_ = text;
        } else if (key == QLatin1String("name") || key == QLatin1String("name_en")) {
            if (text.trimmed().isEmpty()) {
                return fail(line, QStringLiteral("%1 is empty").arg(Quoted(key)));
            }
            (key == QLatin1String("name") ? engine.name_ : engine.nameEn_) = text.trimmed();
        } else if (key == QLatin1String("search")) {
            engine.search_ = text.toStdString();
            const quillmere::AddressTemplateCheck check =
                quillmere::CheckAddressTemplate(engine.search_);
            if (!check.ok()) {
                return fail(
                    line,
                    QStringLiteral("\"search\": %1").arg(QString::fromStdString(check.problem)));
            }
        } else if (key == QLatin1String("next")) {
            if (text == QLatin1String("link")) {
                engine.next_ = Engine::Next::Link;
            } else if (text == QLatin1String("address")) {
                engine.next_ = Engine::Next::Address;
            } else {
                return fail(line, QStringLiteral("\"next\" must be \"link\" or \"address\", not %1")
                                      .arg(Quoted(text)));
            }
        } else if (key == QLatin1String("query_encoding")) {
            const std::string name = text.toStdString();
            if (!quillmere::ParseEncodingName(name, engine.encoding_)) {
                return fail(
                    line, QStringLiteral("\"query_encoding\" must be \"utf-8\" or \"gbk\", not %1")
                              .arg(Quoted(text)));
            }
        } else if (key == QLatin1String("checked")) {
            if (text.size() != 10 || !QDate::fromString(text, Qt::ISODate).isValid()) {
                return fail(line, QStringLiteral("\"checked\" must be a day as YYYY-MM-DD, not %1")
                                      .arg(Quoted(text)));
            }
            engine.checked_ = text;
        }
    }

    for (const QString& key : kRequiredKeys) {
        if (lines.count(key) == 0) {
            return fail(places.open_line, QStringLiteral("the key %1 is missing").arg(Quoted(key)));
        }
    }
    const quillmere::AddressTemplateCheck search = quillmere::CheckAddressTemplate(engine.search_);
    if (search.uses_offset && engine.perPage_ == 0) {
        return fail(lines[QStringLiteral("search")],
                    QStringLiteral("\"search\" holds {offset} or {offset1}, but the key "
                                   "\"per_page\" is missing"));
    }
    if (engine.next_ == Engine::Next::Address && !search.uses_page) {
        return fail(lines[QStringLiteral("next")],
                    QStringLiteral("\"next\" is \"address\", but \"search\" holds no {page}, "
                                   "{offset} or {offset1}"));
    }
    if (engine.next_ == Engine::Next::Link && engine.linkTexts_.empty()) {
        return fail(lines[QStringLiteral("next")],
                    QStringLiteral("\"next\" is \"link\", but the key \"next_link_texts\" is "
                                   "missing"));
    }
    result.engine = std::move(engine);
    return result;
}
