// The Windows layer, which no build here compiles: every *_win.cpp of src/platform must pass
// mingw-w64's compiler against the Qt headers, and the Windows-only functions that need no Qt
// run in a plain Windows program (windows_functions.cpp) under Wine.
#include "platform/codepage.h"
#include "support/capture.h"
#include "support/files.h"
#include "support/wine.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSourceDir = QStringLiteral(TONQUILL_TEST_SOURCE_DIR);

QStringList compiler_flags()
{
    QStringList flags{"-std=c++17",
                      "-Wall",
                      "-Wextra",
                      "-Werror",
                      "-DQT_MESSAGELOGCONTEXT",
                      "-I" + kSourceDir + "/src",
                      "-I" + kSourceDir + "/tests"};
    // Warnings inside Qt's headers are Qt's.
    for (const QString &dir : QStringLiteral(TONQUILL_QT_INCLUDE_DIRS).split('|', Qt::SkipEmptyParts))
        flags << "-isystem" << dir;
    return flags;
}

}  // namespace

class tst_windows_layer : public QObject {
    Q_OBJECT

    QString mingw_;
    QString wine_;
    QTemporaryDir prefix_;
    QTemporaryDir build_;

private slots:
    void initTestCase()
    {
        mingw_ = QStandardPaths::findExecutable("x86_64-w64-mingw32-g++");
        if (mingw_.isEmpty())
            QFAIL("x86_64-w64-mingw32-g++ is not installed (apt-get install g++-mingw-w64-x86-64)");
        wine_ = QStandardPaths::findExecutable("wine");
        if (wine_.isEmpty())
            QFAIL("wine is not installed (apt-get install wine wine64)");
        QVERIFY(prefix_.isValid() && build_.isValid());
    }

    void compiles_with_mingw_data()
    {
        QTest::addColumn<QString>("file");
        // Every file, also one added later, without a list to keep up.
        const QStringList files = QDir(kSourceDir + "/src/platform").entryList({"*_win.cpp"}, QDir::Files, QDir::Name);
        QVERIFY(files.contains("codepage_win.cpp") && files.contains("filenames_win.cpp"));
        for (const QString &f : files)
            QTest::newRow(qPrintable(f)) << f;
    }
    void compiles_with_mingw()
    {
        QFETCH(QString, file);
        const ChildResult r =
            run_process(mingw_, compiler_flags() << "-fsyntax-only" << kSourceDir + "/src/platform/" + file,
                        QProcessEnvironment::systemEnvironment(), {}, 120000);
        QVERIFY2(r.ok(), r.output().constData());
    }

    void windows_functions_under_wine()
    {
        const QString exe = build_.filePath("windows_functions.exe");
        const ChildResult built =
            run_process(mingw_,
                        compiler_flags() << "-O1" << "-static" << "-o" << exe
                                         << kSourceDir + "/tests/platform/windows_functions.cpp"
                                         << kSourceDir + "/src/platform/file_name_rule.cpp"
                                         << kSourceDir + "/src/platform/process_state_win.cpp"
                                         << kSourceDir + "/src/platform/windows_code_page_win.cpp"
                                         << kSourceDir + "/src/platform/windows_file_names_win.cpp",
                        QProcessEnvironment::systemEnvironment(), {}, 300000);
        QVERIFY2(built.ok(), built.output().constData());
        const QProcessEnvironment env = wine_environment(prefix_.path());
        const QString made = make_wine_prefix(wine_, env);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const ChildResult r = run_process(wine_, {exe}, env, {}, 300000);
        QVERIFY2(r.ok(), r.output().constData());
    }

    // The script's code page as this build writes it must be Wine's own conversion, character
    // for character: a path written by another table names another folder for Wine's cmd.
    void code_pages_match_wine_data()
    {
        QTest::addColumn<uint>("page");
        QTest::newRow("437, the OEM page under C and C.UTF-8") << 437u;
        QTest::newRow("850, Western European OEM") << 850u;
        QTest::newRow("936, Chinese") << 936u;
        QTest::newRow("1252, Western ANSI") << 1252u;
        QTest::newRow("65001, UTF-8") << 65001u;
    }
    void code_pages_match_wine()
    {
        QFETCH(uint, page);
        const QString exe = build_.filePath("code_page_table.exe");
        if (!QFileInfo::exists(exe)) {
            const ChildResult built =
                run_process(mingw_,
                            compiler_flags() << "-O1" << "-static" << "-o" << exe
                                             << kSourceDir + "/tests/platform/code_page_table.cpp",
                            QProcessEnvironment::systemEnvironment(), {}, 300000);
            QVERIFY2(built.ok(), built.output().constData());
        }
        const QProcessEnvironment env = wine_environment(prefix_.path());
        if (!QFileInfo::exists(prefix_.path() + "/drive_c")) {
            const QString made = make_wine_prefix(wine_, env);
            QVERIFY2(made.isEmpty(), qPrintable(made));
        }
        const ChildResult r = run_process(wine_, {exe, QString::number(page)}, env, {}, 300000);
        QVERIFY2(r.ok(), r.output().constData());
        QMap<uint, QByteArray> wine;
        for (const QByteArray &line : r.out.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() < 2)
                continue;
            QByteArray bytes;
            for (int i = 1; i < fields.size(); ++i)
                bytes.append(char(fields.at(i).toUInt(nullptr, 16)));
            wine.insert(fields.at(0).toUInt(nullptr, 16), bytes);
        }
        QVERIFY(wine.size() > 250);
        const std::optional<CodePageEncoder> encode = windows_code_page(page);
        QVERIFY(encode);
        int differences = 0;
        QString first;
        for (uint u = 1; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000)
                continue;
            const CodePageText ours = (*encode)(QString(QChar(ushort(u))));
            const bool same = ours.exact ? wine.value(u, QByteArray()) == ours.bytes : !wine.contains(u);
            if (!same && differences++ == 0)
                first = QStringLiteral("U+%1: ours %2 (%3), Wine's %4")
                            .arg(u, 4, 16, QLatin1Char('0'))
                            .arg(QString::fromLatin1(ours.bytes.toHex(' ')))
                            .arg(ours.exact ? "exact" : "not held")
                            .arg(wine.contains(u) ? QString::fromLatin1(wine.value(u).toHex(' ')) : "not held");
        }
        QVERIFY2(differences == 0,
                 qPrintable(QString("%1 characters differ, the first %2").arg(differences).arg(first)));
    }

    void cleanupTestCase() { stop_wine(wine_environment(prefix_.path())); }
};

QTEST_GUILESS_MAIN(tst_windows_layer)
#include "tst_windows_layer.moc"
