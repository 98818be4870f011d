#pragma once
// Qt's own texts (standard buttons, file dialogs, context menus) in Chinese, from the
// translations Debian ships (qt6-translations-l10n). GUI thread, after the application object.
namespace orvane::shell {

// Installs Qt's Chinese translations into the running application; false when they are not
// installed (Qt's texts then stay English).
bool installQtChinese();

} // namespace orvane::shell
