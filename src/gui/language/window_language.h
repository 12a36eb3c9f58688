// The language the window speaks: 中文 (the texts as the sources hold them)
// or English (translations/quillmere_en.ts, compiled into the program). Qt's
// own texts (file dialogs, message-box buttons, context menus, the browser's
// menu) follow: for 中文 Qt's Chinese catalogues are loaded from the folder
// QLibraryInfo names for translations. Switching installs the catalogues for
// the process, and every widget is sent QEvent::LanguageChange.
#pragma once

#include <QString>
#include <optional>

class QWidget;

enum class UiLanguage { Chinese, English };

// Installs the catalogues of `language` in place of those of the language in
// force; nothing happens when it is in force already. Before the first call
// no catalogue is installed: the window speaks 中文 and Qt English.
void SetUiLanguage(UiLanguage language);
// The language set last (中文 before the first call).
UiLanguage CurrentUiLanguage();

// The language's name in the settings: "zh_CN" or "en".
QString UiLanguageKey(UiLanguage language);
// The language a settings value names; nothing for any other text.
std::optional<UiLanguage> UiLanguageFromKey(const QString& key);

// The catalogue files installed for the language in force, in the order
// installed (a file that could not be loaded is left out).
QStringList InstalledCatalogues();

// Says again what Qt's own widgets under `root` worded once, when they were
// made, and never again (the scroll buttons of a tab bar). Called on a
// change of language.
void RetranslateQtWidgets(QWidget* root);
