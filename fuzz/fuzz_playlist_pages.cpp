// A playlist page as KuGou's and MiGu's readers take it.
#include "fuzz_support.h"

#include "downloader/KuGou_DownLoader.h"
#include "downloader/MiGu_DownLoader.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(fuzz_input(data, size));

    for (const QString &id : KuGou_DownLoader::ReadSpecialPage(page))
        FUZZ_CHECK(!id.contains(QLatin1Char('\n')));

    // Without a pager the playlist has one page.
    const int pages = MiGu_DownLoader::ReadPageCount(page);
    FUZZ_CHECK(pages >= 0);
    if (!page.contains(QLatin1String("/v3/music/playlist/")))
        FUZZ_CHECK(pages == 1);
    for (const QString &id : MiGu_DownLoader::ReadSongIds(page))
        FUZZ_CHECK(!id.contains(QLatin1Char('\n')));
    return 0;
}
