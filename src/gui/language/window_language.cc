/*
 * Keeps one process-wide record of the language in force and of the translators installed for it.
 * SetUiLanguage removes and deletes every translator it installed before, then loads the new set:
 * Qt's Chinese catalogues from Qt's translations folder for 中文, or the program's compiled-in
 * catalogue for English. It also records which files actually loaded. RetranslateQtWidgets rewords
 * the tab-bar scroll buttons that Qt names only once.
 */
#include "gui/language/window_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QList>
#include <QStringList>
#include <QTabBar>
#include <QToolButton>
#include <QTranslator>

namespace {

// The program's English catalogue, compiled in (qt_add_translations).
constexpr char kEnglishCatalogue[] = ":/i18n/quillmere_en.qm";
// Qt's Chinese catalogues for what the window shows of Qt's own: the widgets
// (file dialogs, message boxes, context menus) and the browser (its menu).
constexpr const char* kQtChineseCatalogues[] = {"qtbase_zh_CN", "qtwebengine_zh_CN"};

// `set` stays false until the first SetUiLanguage, so a first call with Chinese still installs
// Qt's catalogues even though `language` already reads Chinese.
struct LanguageState {
    UiLanguage language = UiLanguage::Chinese;
    bool set = false;
    // Both lists are appended together on each successful install, so files[i] is the file of
    // translators[i].
    QList<QTranslator*> translators;
    QStringList files;
};

// A function-local static, made on first use and shared by every call in the process.
LanguageState& State() {
    static LanguageState state;
    return state;
}

// Loads `file` (a name in `folder`, or a resource path) and installs it.
void Install(LanguageState& state, const QString& file, const QString& folder = QString()) {
    // Owned by the application, so the catalogues go with it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // A catalogue that fails to load or install is deleted and skipped without any report. For
    // example, if qtwebengine_zh_CN is absent, 中文 ends up with one file listed.
    if (!translator->load(file, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return;
    }
    state.translators << translator;
    state.files << translator->filePath();
}

}  // namespace

void SetUiLanguage(UiLanguage language) {
    LanguageState& state = State();
    if (state.set && state.language == language) return;
    for (QTranslator* translator : std::as_const(state.translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    state.translators.clear();
    state.files.clear();
    // For 中文 the program's own catalogue is not loaded, since its source texts are already
    // Chinese.
    if (language == UiLanguage::Chinese) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const char* name : kQtChineseCatalogues) {
            Install(state, QString::fromLatin1(name), folder);
        }
    } else {
        Install(state, QString::fromLatin1(kEnglishCatalogue));
    }
    state.language = language;
    state.set = true;
}

UiLanguage CurrentUiLanguage() {
    return State().language;
}

QString UiLanguageKey(UiLanguage language) {
    // Any value other than English maps to "zh_CN".
    return language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("zh_CN");
}

std::optional<UiLanguage> UiLanguageFromKey(const QString& key) {
    if (key == UiLanguageKey(UiLanguage::Chinese)) return UiLanguage::Chinese;
    if (key == UiLanguageKey(UiLanguage::English)) return UiLanguage::English;
    return std::nullopt;
}

QStringList InstalledCatalogues() {
    return State().files;
}

void RetranslateQtWidgets(QWidget* root) {
    // For each tab bar, its two scroll buttons are found by object name among its direct children,
    // and a bar lacking one is skipped. The context "QTabBar" looks the text up in Qt's own
    // catalogue entries, and only the accessible name is set.
    for (QTabBar* bar : root->findChildren<QTabBar*>()) {
        const struct {
            const char* name;
            const char* text;
        } buttons[] = {{"ScrollLeftButton", "Scroll Left"}, {"ScrollRightButton", "Scroll Right"}};
        for (const auto& button : buttons) {
            auto* scroll = bar->findChild<QToolButton*>(QLatin1String(button.name),
                                                        Qt::FindDirectChildrenOnly);
            if (scroll != nullptr) {
                scroll->setAccessibleName(QCoreApplication::translate("QTabBar", button.text));
            }
        }
    }
}
