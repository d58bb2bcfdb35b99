#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The three values the frame page yields.
struct RealSign {
    QString action;
    QString sign;
    QString frame_url;
};

// Turns a share link into the direct link of its file. The steps nest (the direct link asks
// for the sign, which asks for the frame) and share one cookie-keeping session. Each step logs
// its own failure line and answers a failure (Status, Transport or Unreadable); none ends the
// process. `keep_going`, when given, runs during the calls about once a second, also while a
// step's server sends nothing; once it answers false the step stops and answers Cancelled,
// logging nothing.
Result<QString> get_file_download_url(const QString &base_url, const std::function<bool()> &keep_going = {});
// Whether the resolver will follow `link` at all: an https:// address with a host. The publisher
// refuses a record whose link fails this, since every client would then refuse it at OK.
Status check_share_link(const QString &link);
Result<RealSign> get_real_sign(const QString &base_url);
Result<QString> get_web_data_sign(const QString &base_url);

// The readers of the first three replies, as the steps above use them (they log the same lines):
// the share page's file frame `src`, the frame page's action and sign (with `frame_url` passed
// through), and the link endpoint's file URL.
Result<QString> read_share_page(const QString &base_url, const QByteArray &page);
Result<RealSign> read_frame_page(const QString &frame_url, const QByteArray &page);
Result<QString> read_link_reply(const QString &endpoint, const QByteArray &body);
