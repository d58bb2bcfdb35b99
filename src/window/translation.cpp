#include "window/translation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

bool install_translation()
{
    // A static library's resources are linked in only when something names them; the macro
    // has to stand outside any namespace.
    Q_INIT_RESOURCE(translations);
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/translations/tonquill_zh_CN.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}
