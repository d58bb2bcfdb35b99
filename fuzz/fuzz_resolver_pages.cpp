// The share site's three replies, each read by its step's reader: the share page, the frame
// page and the link endpoint's JSON.
#include "fuzz_support.h"

#include "selfupdate/lanzouh.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz_input(data, size);
    const QString share = QStringLiteral("https://share.example/abc");
    const QString frame = QStringLiteral("https://share.example/fn?x");
    const QString endpoint = QStringLiteral("https://share.example/ajaxm.php");

    const Result<QString> src = read_share_page(share, input);
    // "." stops at a line break, so nothing found crosses one.
    if (src)
        FUZZ_CHECK(!src->contains(QLatin1Char('\n')));
    else
        FUZZ_CHECK(src.kind == FailureKind::Unreadable);

    const Result<RealSign> sign = read_frame_page(frame, input);
    if (sign) {
        FUZZ_CHECK(sign->frame_url == frame);
        FUZZ_CHECK(!sign->action.contains(QLatin1Char('\n')) && !sign->sign.contains(QLatin1Char('\n')));
        FUZZ_CHECK(input.contains("action"));
    } else {
        FUZZ_CHECK(sign.kind == FailureKind::Unreadable);
    }

    const Result<QString> link = read_link_reply(endpoint, input);
    if (link)
        FUZZ_CHECK(link->contains(QLatin1String("/file/")));
    else
        FUZZ_CHECK(link.kind == FailureKind::Unreadable);
    return 0;
}
