#include "engines/engine.h"

#include "core/address_template.h"
#include "core/check_address.h"
#include "core/next_page_link.h"
#include "io/locale_convert.h"

namespace {

QStringList ToStringList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list.append(QString::fromStdString(text));
    return list;
}

}  // namespace

QString Engine::name(Language language) const {
    return language == Language::English && !nameEn_.isEmpty() ? nameEn_ : name_;
}

QStringList Engine::nextLinkTexts() const {
    return ToStringList(linkTexts_);
}

QStringList Engine::checkPatterns() const {
    return ToStringList(checkPatterns_);
}

QStringList Engine::checkTitles() const {
    return ToStringList(checkTitles_);
}

Engine::Address Engine::pageAddress(const QString& keyword, int page) const {
    Address result;
    if (page < 1 || (page > 1 && next_ != Next::Address)) {
        result.problem = QStringLiteral("engine %1 has no address for page %2").arg(id_).arg(page);
        return result;
    }
    const std::string utf8 = keyword.toStdString();
    std::string bytes = utf8;
    if (encoding_ == quillmere::Encoding::Gbk) {
        quillmere::ConvertResult gbk = quillmere::ConvertText(utf8, "UTF-8", "GBK");
        if (!gbk.ok) {
            result.problem =
                QStringLiteral("the keyword \"%1\" has characters that GBK can't write")
                    .arg(keyword);
            return result;
        }
        bytes = std::move(gbk.bytes);
    }
    result.address = QString::fromStdString(
        quillmere::FillAddressTemplate(search_, bytes, page, perPage_ > 0 ? perPage_ : 1));
    return result;
}

bool Engine::isCheckPage(const QString& address, const QString& title) const {
    return quillmere::IsCheckPage(address.toStdString(), title.toStdString(), checkPatterns_,
                                  checkTitles_);
}

QString Engine::nextPageHref(const QString& markup) const {
    return QString::fromStdString(quillmere::FindNextPageHref(markup.toStdString(), linkTexts_));
}
