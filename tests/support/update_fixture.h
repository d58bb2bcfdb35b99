#pragma once

#include "files.h"
#include "update_fakes.h"

#include "platform/signing.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// What the in-process update tests share: the fakes, a key pair whose public half the settings
// carry, one package holding "main.exe", a stand-in "wine" that does nothing first on PATH, and
// a fresh working directory for each test.
class UpdateFixture {
public:
    // Once per test class; main.exe is "MZ" and `filler` more bytes.
    bool set_up(int filler);
    void tear_down() { fakes.reset(); }
    // Before each test: settings and fakes answer as at first, the share site has seen
    // nothing, and a new empty folder is the working directory and the program's folder.
    bool begin();
    // After each test: the working directory before it is back.
    void end() { work.reset(); }

    QString sign(const QByteArray &bytes, const QString &version) const;

    std::unique_ptr<UpdateFakes> fakes;
    SigningKeyPair keys;
    QString public_key;  // Base64, as the settings carry it
    QByteArray package;
    std::unique_ptr<TemporaryWorkingDirectory> work;

private:
    QTemporaryDir tools_;
};

// The base of a test class whose every test runs inside an UpdateFixture: QtTest runs these
// inherited hooks for the derived class as its own.
class UpdateTestCase : public QObject {
    Q_OBJECT
protected:
    explicit UpdateTestCase(int filler) : filler_(filler) {}

    UpdateFixture fx_;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

private:
    int filler_;
};
