#include "update_fixture.h"

#include "zip_fixture.h"

#include "platform/working_directory.h"

#include <QtTest>

bool UpdateFixture::set_up(int filler)
{
    fakes = std::make_unique<UpdateFakes>();
    keys = generate_signing_key_pair();
    public_key = QString::fromLatin1(keys.public_key.toBase64());
    fakes->point_settings(public_key);
    package = make_zip({ZipFixtureMember::file("main.exe", "MZ" + QByteArray(filler, 'p'))});
    if (!tools_.isValid() || !write_stand_in_wine(tools_.path(), "#!/bin/sh\nexit 0\n"))
        return false;
    qputenv("PATH", tools_.path().toUtf8() + ":" + qgetenv("PATH"));
    return true;
}

bool UpdateFixture::begin()
{
    fakes->point_settings(public_key);
    fakes->set_list_status(200);
    fakes->set_share_status(200);
    fakes->set_package(package);
    fakes->share.clear_requests();
    work = std::make_unique<TemporaryWorkingDirectory>();
    // The program runs from the build folder; its update works on the working directory,
    // which must then be taken as the program's folder.
    set_program_folder(work->path());
    return work->isValid();
}

QString UpdateFixture::sign(const QByteArray &bytes, const QString &version) const
{
    return sign_package(keys.secret_key, bytes, version);
}

void UpdateTestCase::initTestCase()
{
    QVERIFY(fx_.set_up(filler_));
}

void UpdateTestCase::cleanupTestCase()
{
    fx_.tear_down();
}

void UpdateTestCase::init()
{
    QVERIFY(fx_.begin());
}

void UpdateTestCase::cleanup()
{
    fx_.end();
}
