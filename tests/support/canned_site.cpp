#include "canned_site.h"

#include <algorithm>

CannedSite::CannedSite(TestHttpsServer &server, std::string content_type) : content_type_(std::move(content_type))
{
    server.get(".*", [this](const httplib::Request &q, httplib::Response &s) { serve(q, s); });
    server.post(".*", [this](const httplib::Request &q, httplib::Response &s) { serve(q, s); });
}

void CannedSite::answer(const std::string &path, Canned reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
}

void CannedSite::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.clear();
}

void CannedSite::serve(const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = replies_.find(req.path);
    if (it == replies_.end()) {
        res.status = 404;
        return;
    }
    const Canned &c = it->second;
    res.status = c.status;
    for (const auto &h : c.headers)
        res.set_header(h.first.c_str(), h.second);
    if (!c.location.empty())
        res.set_header("Location", c.location);
    res.set_content(c.body, content_type_.c_str());
}

QList<QPair<QByteArray, QByteArray>> sent_headers(const RecordedRequest &r)
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto &h : r.headers)
        if (!h.first.startsWith("REMOTE_") && !h.first.startsWith("LOCAL_"))
            out << h;
    std::sort(out.begin(), out.end(),
              [](const auto &a, const auto &b) { return a.first.toLower() < b.first.toLower(); });
    return out;
}
